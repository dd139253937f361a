#!/usr/bin/env bash
# The Windows window as a user starts it: reelwright.exe (under Wine) with
# reelwright.ini beside it naming a source folder, an output file, a serial
# and an owner; its Start button and then ExitProc pressed from another
# program, as automation would. The tape must pass the Linux program's
# verify with every source file on it, and the settings must be saved
# beside the program.
#   window_run_test.sh WINDOWS_BUILD LINUX_CLI WINE
set -euo pipefail
build="$1"
linux="$2"
wine="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# A Linux path as Wine's drive Z: shows it.
z() { printf 'Z:%s' "$1" | tr '/' '\\'; }

mkdir -p "$work/app" "$work/src/sub"
cp "$build/src/reelwright.exe" "$build/tests/press_buttons.exe" "$work/app/"
printf 'first line\r\nsecond line\r\n' >"$work/src/a.txt"
for i in $(seq 1 300); do printf 'line %d\n' "$i"; done >"$work/src/notes.txt"
head -c 200001 /dev/urandom >"$work/src/sub/b.bin"
printf 'deep\n' >"$work/src/sub/c.txt"
cat >"$work/app/reelwright.ini" <<INI
[FileList]
File0=$(z "$work/src")\\*.*
[TapeInfo]
Destination=$(z "$work/out.tap")
VolSer=WINRUN
Owner=AUTOMATION
INI

"$wine" "$work/app/reelwright.exe" &
window=$!
"$wine" "$work/app/press_buttons.exe" || { kill "$window" 2>/dev/null; fail "pressing the buttons"; }
wait "$window" || fail "reelwright.exe ended with status $?"

verdict="$("$linux" verify "$work/out.tap")" || fail "verify: $verdict"
echo "$verdict" | grep -q "^OK: volume WINRUN, 4 file(s)" || fail "verify says: $verdict"
for name in A.TXT NOTES.TXT B.BIN C.TXT; do
    "$linux" list "$work/out.tap" | grep -q "$name" || fail "$name is not on the tape"
done
grep -q '^VolSer=WINRUN' "$work/app/reelwright.ini" || fail "the settings were not saved beside the program"
echo "ok   the window wrote a tape that verifies with 4 files, and saved its settings beside itself"
