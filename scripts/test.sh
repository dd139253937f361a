#!/usr/bin/env bash
# Builds and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz corpus through
# the libFuzzer build, the permission tests as an unprivileged user, the
# Debian package (built and checked from outside), the Windows build (both
# programs, the zip and the installer; its tests under Wine, the window
# pressed from outside, the installer in and out), and the format and
# clang-tidy checks. Warnings in our
# code fail the build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/setup.sh" --tests

run_suite() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -DREELWRIGHT_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

echo "== Format check"
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/test" --target format-check

echo "== Tests (RelWithDebInfo)"
run_suite "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELWRIGHT_BUILD_BENCH=ON

echo "== Debian package from the same build"
(cd "$root/build/test" && cpack -G DEB -B "$root/build/test/package" >/dev/null)
"$root/scripts/package_test.sh" "$(ls "$root"/build/test/package/reelwright_*.deb)"

echo "== Windows: reelwright.exe, reelwright-cli.exe, the zip and the installer; the test suites under Wine, the same tapes as on Linux"
"$root/scripts/windows.sh" --test "$root/build/test/src/reelwright-cli"

echo "== Tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DREELWRIGHT_SANITIZE=ON

echo "== Fuzz corpus through the libFuzzer build (clang)"
CXX=clang++-14 run_suite "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELWRIGHT_FUZZ=ON \
    -DREELWRIGHT_SANITIZE=ON -DREELWRIGHT_BUILD_TESTS=OFF -DREELWRIGHT_BUILD_GUI=OFF

if [ "$(id -u)" -eq 0 ]; then
    # As root, permissions do not hold and those tests skip; run the suites
    # that have them again as an unprivileged user.
    echo "== Permission tests as an unprivileged user"
    stage="$(mktemp -d)"
    trap 'rm -rf "$stage"' EXIT
    chmod 755 "$stage"
    for suite in platform_test engine_test app_test; do
        cp "$root/build/test/tests/$suite" "$stage/"
        (cd "$stage" && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$stage" TMPDIR=/tmp \
            "./$suite" --gtest_brief=1)
    done
fi

echo "== clang-tidy on src/"
run-clang-tidy -p "$root/build/test" -quiet -j"$jobs" "$root/src/" >"$root/build/clang-tidy.log" 2>&1 || {
    grep -E "warning:|error:" "$root/build/clang-tidy.log" | head -50
    echo "clang-tidy found problems (all of it in build/clang-tidy.log)"
    exit 1
}
echo "clang-tidy: no findings"
