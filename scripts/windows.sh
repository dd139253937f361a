#!/usr/bin/env bash
# Cross-compiles reelwright-cli.exe for 64-bit Windows with Debian's
# MinGW-w64 and packs it with the README into
# build/windows/reelwright-VERSION-windows-x86_64.zip.
#   windows.sh                 the program and the zip
#   windows.sh --test [CLI]    also the test suites, run under Wine, and a
#                              check that the Windows program writes, lists,
#                              verifies and extracts tapes exactly as the
#                              Linux program CLI does (built here if not given)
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

tests=OFF
[ "$test" -eq 1 ] && tests=ON
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_GUI=OFF -DREELWRIGHT_BUILD_TESTS="$tests" \
    -DREELWRIGHT_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

exe="$build/src/reelwright-cli.exe"
x86_64-w64-mingw32-strip "$exe"
# No DLL beyond those every Windows has.
dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)"
for dll in $dlls; do
    case "$dll" in
        kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll | user32.dll) ;;
        *) echo "reelwright-cli.exe needs $dll, which Windows does not bring" >&2; exit 1 ;;
    esac
done

version="$(sed -n 's/^project(reelwright VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
stage="$build/zip/reelwright-$version-windows-x86_64"
rm -rf "$build/zip"
mkdir -p "$stage"
cp "$exe" "$stage/"
cp "$root/README.md" "$stage/README.md"
cp "$root/LICENSE" "$stage/LICENSE.txt"
zip="$build/reelwright-$version-windows-x86_64.zip"
rm -f "$zip"
(cd "$build/zip" && cmake -E tar cf "$zip" --format=zip "reelwright-$version-windows-x86_64")
echo "Built $zip ($(echo $dlls | tr ' ' ','))"

if [ "$test" -eq 1 ]; then
    # A Wine prefix of our own, made once, so the tests neither touch nor
    # depend on the user's.
    export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
    wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
    "$wine" cmd /c exit >/dev/null 2>&1 || true
    echo "== Test suites under Wine"
    ctest --test-dir "$build" --output-on-failure -j"$jobs"
    if [ -z "$linux_cli" ]; then
        cmake -S "$root" -B "$root/build/linux-cli" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_GUI=OFF \
            -DREELWRIGHT_BUILD_TESTS=OFF >/dev/null
        cmake --build "$root/build/linux-cli" -j"$jobs" --target reelwright-cli
        linux_cli="$root/build/linux-cli/src/reelwright-cli"
    fi
    echo "== The Windows and the Linux program make the same tapes"
    "$root/tests/windows/same_tapes_test.sh" "$linux_cli" "$exe" "$wine"
fi
