#!/usr/bin/env bash
# Cross-compiles Reelwright for 64-bit Windows with Debian's MinGW-w64: the
# window (reelwright.exe, a native Windows program) and reelwright-cli.exe.
# Packs them with the README and the licence into
# build/windows/reelwright-VERSION-windows-x86_64.zip and makes the
# installer build/windows/reelwright-VERSION-setup.exe with NSIS.
#   windows.sh                 the programs, the zip and the installer
#   windows.sh --test [CLI]    also the test suites, run under Wine (the
#                              window's through Wine's null display driver),
#                              a check that the Windows program writes,
#                              lists, verifies and extracts tapes exactly as
#                              the Linux program CLI does (built here if not
#                              given), the window pressed through as
#                              automation would, and the installer installed
#                              and uninstalled silently
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/windows"
jobs="$(nproc)"
test=0
linux_cli=""
if [ "${1:-}" = "--test" ]; then
    test=1
    linux_cli="${2:-}"
fi

"$root/scripts/setup.sh" --windows
# bzip2, xz and zstd, which Debian has no MinGW packages of, from its sources.
"$root/scripts/windows-libs.sh"

tests=OFF
[ "$test" -eq 1 ] && tests=ON
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_GUI=OFF -DREELWRIGHT_BUILD_TESTS="$tests" \
    -DREELWRIGHT_WERROR=ON -DREELWRIGHT_WINDOWS_LIBS="$root/build/windows-libs/prefix" >/dev/null
cmake --build "$build" -j"$jobs"

programs=("$build/src/reelwright.exe" "$build/src/reelwright-cli.exe")
all_dlls=""
for exe in "${programs[@]}"; do
    x86_64-w64-mingw32-strip "$exe"
    # No DLL beyond those every Windows has.
    dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)"
    for dll in $dlls; do
        case "$dll" in
            kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll | user32.dll | gdi32.dll | comctl32.dll | ole32.dll | \
                comdlg32.dll) ;;
            *) echo "$(basename "$exe") needs $dll, which Windows does not bring" >&2; exit 1 ;;
        esac
    done
    all_dlls="$all_dlls $dlls"
done
all_dlls="$(echo $all_dlls | tr ' ' '\n' | sort -u | tr '\n' ',' | sed 's/,$//')"

version="$(sed -n 's/^project(reelwright VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
stage="$build/zip/reelwright-$version-windows-x86_64"
rm -rf "$build/zip"
mkdir -p "$stage"
cp "${programs[@]}" "$stage/"
cp "$root/README.md" "$stage/README.md"
cp "$root/LICENSE" "$stage/LICENSE.txt"
zip="$build/reelwright-$version-windows-x86_64.zip"
rm -f "$zip"
(cd "$build/zip" && cmake -E tar cf "$zip" --format=zip "reelwright-$version-windows-x86_64")
echo "Built $zip ($all_dlls)"

installer="$build/reelwright-$version-setup.exe"
cp "$root/src/ui/win32/reelwright.ico" "$build/reelwright.ico"
makensis -V2 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" -DICON="$build/reelwright.ico" \
    -DOUT="$installer" "$root/data/windows/reelwright.nsi"
echo "Built $installer"

if [ "$test" -eq 1 ]; then
    # A Wine prefix of our own, made once, so the tests neither touch nor
    # depend on the user's.
    export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
    wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
    "$wine" cmd /c exit >/dev/null 2>&1 || true
    # The window's tests need no screen: Wine's null display driver, taken
    # up by a Wine server started afresh (one already running keeps the
    # driver it began with).
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    # One server for every suite, kept up until the end: with none running,
    # suites started together each start one and race for it, and one that
    # is going away drops a suite's connection ("wine client error").
    "$wineserver" -p
    trap '"$wineserver" -k 2>/dev/null || true' EXIT
    "$wine" cmd /c exit >/dev/null 2>&1 || true
    echo "== Test suites under Wine"
    log="$build/wine-ctest.log"
    if ! ctest --test-dir "$build" --output-on-failure -j"$jobs" 2>&1 | tee "$log"; then
        # A suite that Wine itself dropped before it ran a test is run once
        # more; any other failure stands.
        grep -q '^wine client error' "$log" || exit 1
        echo "== Wine dropped a suite's connection to its server; the failed suites once more"
        ctest --test-dir "$build" --output-on-failure --rerun-failed
    fi
    if [ -z "$linux_cli" ]; then
        cmake -S "$root" -B "$root/build/linux-cli" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_GUI=OFF \
            -DREELWRIGHT_BUILD_TESTS=OFF >/dev/null
        cmake --build "$root/build/linux-cli" -j"$jobs" --target reelwright-cli
        linux_cli="$root/build/linux-cli/src/reelwright-cli"
    fi
    echo "== The Windows and the Linux program make the same tapes"
    "$root/tests/windows/same_tapes_test.sh" "$linux_cli" "$build/src/reelwright-cli.exe" "$wine"
    echo "== The window pressed through as automation would"
    "$root/tests/windows/window_run_test.sh" "$build" "$linux_cli" "$wine"
    echo "== The installer, silently in and out"
    "$root/tests/windows/installer_test.sh" "$installer" "$wine"
fi
