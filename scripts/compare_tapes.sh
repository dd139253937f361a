#!/usr/bin/env bash
# Writes one tree of sources with two builds of reelwright-cli, for every
# guest profile, text mode and a few record lengths and block sizes, and
# compares the tapes byte for byte (and their log lines). For refactoring:
# the tapes must not change.
#   scripts/compare_tapes.sh OLD_CLI NEW_CLI
set -euo pipefail
old="$(realpath "$1")"
new="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Text in every line-end form, a line of exactly 2044 bytes and longer
# ones, UTF-8, binary data over many blocks (and files of several MiB), empty files, a file that turns
# binary late, names that clash, nested folders.
mkdir -p src/sub/deeper src/clash/a src/clash/b
printf 'first line\r\nsecond line\r\n' >src/crlf.txt
printf 'one\rtwo\rthree' >src/cr.txt
for i in $(seq 1 3000); do printf 'line %d of the notes, some words to fill it out\n' "$i"; done >src/notes.txt
{ head -c 2044 /dev/zero | tr '\0' x; printf '\n'; head -c 2045 /dev/zero | tr '\0' y; printf '\n'; } >src/edges.txt
head -c 5000 /dev/zero | tr '\0' z >src/wide.txt
printf 'caf\xc3\xa9 \xe2\x82\xac\n' >src/utf8.txt
head -c 300001 /dev/urandom >src/sub/random.bin
head -c 3145805 /dev/urandom >src/sub/large.bin  # many reads and pushes of the image's buffer
head -c 2097152 /dev/urandom >src/sub/whole-mib.bin
: >src/empty.dat
{ for i in $(seq 1 20000); do printf 'text line %d\n' "$i"; done; printf '\0binary tail'; } >src/sub/late.dat
printf 'deep\n' >src/sub/deeper/c.txt
for d in a b; do printf 'clash %s\n' "$d" >"src/clash/$d/Hello World.txt"; done
for i in $(seq 1 200); do printf '%d\n' "$i" >"src/sub/small-$i.txt"; done

compared=0
check() {
    local name="$1"
    shift
    "$old" write --quiet --date 2026-12-15 --volser CMP --owner ME "$@" --output "old-$name.tap" src >"old-$name.log" 2>&1 || true
    "$new" write --quiet --date 2026-12-15 --volser CMP --owner ME "$@" --output "new-$name.tap" src >"new-$name.log" 2>&1 || true
    cmp "old-$name.tap" "new-$name.tap" || { echo "FAIL: $name: the tapes differ" >&2; exit 1; }
    "$old" write --date 2026-12-15 "$@" --output "old-$name.tap" src >"old-$name.out" 2>&1 || true
    "$new" write --date 2026-12-15 "$@" --output "new-$name.tap" src >"new-$name.out" 2>&1 || true
    diff "old-$name.out" "new-$name.out" >/dev/null || { diff "old-$name.out" "new-$name.out" | head; echo "FAIL: $name: the logs differ" >&2; exit 1; }
    compared=$((compared + 1))
}
for lengths in "512 512" "80 2000" "1 18" "65534 65536"; do
    set -- $lengths
    check "described-$1-$2" --lrecl "$1" --blksize "$2"
done
for guest in vms rsx rsts rt11; do
    for text in auto yes no; do
        check "$guest-$text" --guest "$guest" --text "$text"
    done
done
check "vms-8192" --guest vms --blksize 8192
check "rsx-lrecl-80" --guest rsx --lrecl 80 --blksize 2000
echo "same tapes and log lines in $compared configurations"
