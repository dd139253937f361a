#!/usr/bin/env bash
# The Windows program (under Wine) and the Linux program make the same
# tapes from the same tree and date, byte for byte, for every guest; and
# each lists, verifies and extracts the other's tapes alike.
#   same_tapes_test.sh LINUX_CLI WINDOWS_EXE WINE
set -euo pipefail
linux="$1"
windows="$2"
wine="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

win() { "$wine" "$windows" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# A tree with text in both line ends, binary data across many blocks, an
# empty file, a UTF-8 name and a nested folder.
mkdir -p src/sub/deeper
printf 'first line\r\nsecond line\r\n' >src/a.txt
for i in $(seq 1 400); do printf 'line %d of the notes, some words to fill it out\n' "$i"; done >src/notes.txt
head -c 70001 /dev/urandom >src/sub/b.bin
: >src/empty.dat
printf 'caf\xc3\xa9\n' >"src/$(printf '\xc3\x9cber.txt')"
printf 'deep\n' >src/sub/deeper/c.txt

checked=0
for guest in described vms rsx rsts rt11 dos11; do
    args=(write --quiet --guest "$guest" --volser TEST --owner ME --date 2026-12-15)
    "$linux" "${args[@]}" --output "lin-$guest.tap" src
    win "${args[@]}" --output "win-$guest.tap" src
    cmp "lin-$guest.tap" "win-$guest.tap" || fail "$guest: the tapes differ"

    for command in "list" "list --json" "verify"; do
        # shellcheck disable=SC2086 # the command's words are meant to split
        "$linux" $command "win-$guest.tap" >"lin.out" || fail "$guest: Linux $command of the Windows tape"
        # shellcheck disable=SC2086
        win $command "lin-$guest.tap" >"win.out" || fail "$guest: Windows $command of the Linux tape"
        cmp lin.out win.out || { diff lin.out win.out | head -20; fail "$guest: $command prints differently"; }
    done
    if [ "$guest" != described ]; then
        win verify --guest "$guest" "lin-$guest.tap" >/dev/null || fail "$guest: Windows verify --guest"
    fi

    # As on the tape: the same bytes. As host files: the same, but that the
    # Windows program ends the lines of text in CR LF.
    "$linux" extract --text keep "win-$guest.tap" "lin-keep-$guest" >/dev/null
    win extract --text keep "lin-$guest.tap" "win-keep-$guest" >/dev/null
    diff -r "lin-keep-$guest" "win-keep-$guest" || fail "$guest: the files extracted as on the tape differ"
    "$linux" extract "win-$guest.tap" "lin-out-$guest" >lin.out
    win extract "lin-$guest.tap" "win-out-$guest" >win.out
    python3 - "lin-out-$guest" "win-out-$guest" lin.out <<'PY' || fail "$guest: the extracted host files differ"
import os, sys
linux, windows, lines = sys.argv[1], sys.argv[2], open(sys.argv[3], encoding="utf-8").read().splitlines()
text = {os.path.basename(line.rsplit(" (", 1)[0]) for line in lines if line.endswith(" (text)")}
assert sorted(os.listdir(linux)) == sorted(os.listdir(windows)), (os.listdir(linux), os.listdir(windows))
for name in os.listdir(linux):
    ours = open(os.path.join(linux, name), "rb").read()
    theirs = open(os.path.join(windows, name), "rb").read()
    expected = ours.replace(b"\n", b"\r\n") if name in text else ours
    assert theirs == expected, name
PY
    checked=$((checked + 1))
done
[ "$checked" -eq 6 ] || fail "only $checked guests checked"
echo "same tapes, listings, verdicts and extracted files for $checked guests ($(ls src src/sub src/sub/deeper | grep -c '\.') files each)"
