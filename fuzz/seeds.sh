#!/usr/bin/env bash
# Makes the seeds of fuzz/corpus: small tapes reelwright-cli writes for
# every guest and several record and block lengths, the tapes the guests
# wrote, and hand-made hostile images of every kind the reader must meet
# (framing faults, gaps and markers, cut tapes, labels out of order).
# Inputs that once found a fault are kept there beside them, named
# crash-* or hang-*; this script leaves those alone.
#   fuzz/seeds.sh PATH-TO-reelwright-cli
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$1"
corpus="$root/fuzz/corpus"
mkdir -p "$corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/sub"
printf 'hello\r\nworld\n' >"$work/src/a.txt"
printf '\x00\x01\x02binary\xff' >"$work/src/sub/b.bin"
: >"$work/src/empty.txt"
for lengths in "80 80" "81 81" "10 25" "512 512" "18 18"; do
    set -- $lengths
    "$cli" write --quiet --date 2024-01-05 --lrecl "$1" --blksize "$2" \
        --output "$corpus/described-$1-$2.tap" "$work/src"
done
for guest in vms rsx rsts rt11 dos11; do
    "$cli" write --quiet --date 2024-01-05 --guest "$guest" --output "$corpus/guest-$guest.tap" "$work/src"
done
cp "$root/tests/data/guest-tapes/rsx-written.tap" "$corpus/written-by-rsx.tap"
cp "$root/tests/data/guest-tapes/rt11-written.tap" "$corpus/written-by-rt11.tap"

# Framed records by hand: word LENGTH as 4 little-endian bytes.
word() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
    $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"; }
record() { word "${#1}"; printf '%s' "$1"; [ $((${#1} % 2)) -eq 0 ] || printf '\0'; word "${#1}"; }
mark() { word 0; }
label() { printf '%-80s' "$1"; }
vol1="$(label 'VOL1T                                                                          1')"
hdr1="$(label 'HDR1A.BIN            T     00010001000100 24005 24035 000000')"
hdr2="$(label 'HDR2F0000800008')"
eof1="$(label 'EOF1A.BIN            T     00010001000100 24005 24035 000001')"
eof2="$(label 'EOF2F0000800008')"
file() { record "$hdr1"; record "$hdr2"; mark; record "aaaaaaaa"; mark; record "$eof1"; record "$eof2"; mark; }

{ record "$vol1"; file; mark; mark; } >"$corpus/one-file.tap"
{ word $((0xFFFFFF00)); printf 'abc'; } >"$corpus/hostile-huge-length.tap"
{ word 4; printf 'abcd'; word 5; } >"$corpus/hostile-length-mismatch.tap"
{ word 100; printf '0123456789'; } >"$corpus/hostile-record-cut.tap"
{ word $((0x80000004)); printf 'abcd'; word $((0x80000004)); mark; } >"$corpus/hostile-error-flag.tap"
{ record "$vol1"; word $((0xFFFFFFFE)); word $((0xFFFEFFFF)); mark; word $((0xFFFFFFFF)); } \
    >"$corpus/hostile-gaps-and-end.tap"
{ record "$vol1"; word 3; printf 'abc'; word 3; word 5; printf 'abcde'; word 5; mark; mark; } \
    >"$corpus/e11-unpadded.tap"
{ record "$vol1"; record "$hdr1"; record "$hdr2"; mark; record "aaaaaaaa"; mark; record "$eof1"; } \
    >"$corpus/hostile-cut-in-trailer.tap"
{ record "$vol1"; record "$hdr1"; record "$hdr2"; record "aaaaaaaa"; mark; record "$eof1"; record "$eof2"; mark;
  mark; mark; } >"$corpus/hostile-no-mark-after-headers.tap"
{ record "$vol1"; record "$hdr1"; record "$hdr2"; mark; record "aaaaaaaa"; mark; record "bbbbbbbb"; mark;
  record "$eof1"; record "$eof2"; mark; mark; mark; } >"$corpus/hostile-mark-inside-data.tap"
{ record "$vol1"; file; record "stray"; mark; file; mark; mark; } >"$corpus/hostile-stray-records.tap"
{ record "$vol1"; record "$hdr1"; record "$hdr2"; mark; record "aaaaaaaa"; mark; file; mark; mark; } \
    >"$corpus/hostile-no-trailer.tap"
{ record "one....."; record "two"; mark; record "three"; mark; mark; } >"$corpus/unlabelled.tap"
{ record "$eof1"; record "$hdr2"; record "$hdr1"; mark; mark; record "$vol1"; } >"$corpus/labels-out-of-order.tap"
: >"$corpus/empty.tap"

# The same small tapes in the TPC and AWS framings, and an AWS record over
# several blocks.
for seed in one-file guest-rt11; do
    python3 "$root/tests/support/reframe.py" "$corpus/$seed.tap" "$corpus/$seed-tpc.tap" "$corpus/$seed-aws.tap"
done
python3 - "$corpus/aws-spanning.tap" <<'PY'
import struct, sys
blocks = [(b"0123", 0x80), (b"4567", 0x00), (b"89", 0x20), (b"", 0x40), (b"end", 0xA0), (b"", 0x40), (b"", 0x40)]
out, previous = bytearray(), 0
for body, flags in blocks:
    out += struct.pack("<HHH", len(body), previous, flags) + body
    previous = len(body)
open(sys.argv[1], "wb").write(out)
PY

# Compressed images, whole and cut short, and a gzip image of two members,
# for the stream reader and the decompressors.
gzip -9nc "$corpus/guest-rt11.tap" >"$corpus/compressed-guest-rt11.tap.gz"
bzip2 -9c "$corpus/one-file-tpc.tap" >"$corpus/compressed-one-file-tpc.tap.bz2"
xz -c "$corpus/guest-vms.tap" >"$corpus/compressed-guest-vms.tap.xz"
zstd -qc "$corpus/one-file-aws.tap" >"$corpus/compressed-one-file-aws.tap.zst"
head -c 300 "$corpus/compressed-guest-vms.tap.xz" >"$corpus/compressed-cut.tap.xz"
{ head -c 4000 "$corpus/guest-rsx.tap" | gzip -nc; tail -c +4001 "$corpus/guest-rsx.tap" | gzip -nc; } \
    >"$corpus/compressed-two-members.tap.gz"
ls "$corpus" | wc -l

# DOS-11 tapes by hand: a header record of little-endian words (HELLO.TXT,
# [1,1], protection 233, 2024-01-05; the 12-byte form leaves the last word
# out), data records, a tape mark after each file.
hexrecord() { # HEX: the record's bytes
    local count=$((${#1} / 2))
    word "$count"
    printf "$(sed 's/../\\x&/g' <<<"$1")"
    [ $((count % 2)) -eq 0 ] || printf '\0'
    word "$count"
}
dos11hdr="d432584dd48001019b00f5d20000"
{ hexrecord "$dos11hdr"; record "hello"; record "world"; } >"$corpus/dos11-cut-in-data.tap"
{ hexrecord "${dos11hdr:0:24}"; record "short header"; mark; record "stray"; mark; hexrecord "$dos11hdr"; mark;
  mark; } >"$corpus/dos11-short-header-and-stray.tap"
{ hexrecord "$dos11hdr"; mark; hexrecord "ffffffffffffffffffffffffffff"; record "x"; mark; mark; mark; } \
    >"$corpus/dos11-bad-second-header.tap"

# HET images by hand: AWS blocks whose records are zlib- or bzip2-compressed
# and cut into blocks of a chunk size; one record corrupt, one unlabelled tape.
python3 - "$corpus" <<'PY'
import bz2, sys, zlib
corpus = sys.argv[1]

def het(records):
    out, previous = bytearray(), 0
    for data, method, chunk in records:
        if data is None:
            out += bytes([0, 0, previous & 255, previous >> 8, 0x40, 0])
            previous = 0
            continue
        at = 0
        while True:
            piece = data[at:at + chunk]
            flags = method | (0x80 if at == 0 else 0) | (0x20 if at + len(piece) == len(data) else 0)
            out += bytes([len(piece) & 255, len(piece) >> 8, previous & 255, previous >> 8, flags, 0]) + piece
            previous = len(piece)
            at += len(piece)
            if at >= len(data):
                break
    return bytes(out)

def label(text):
    return text.ljust(80).encode()

text = b''.join(b'line %d\n' % i for i in range(300))
hdr1 = label('HDR1A.TXT' + ' ' * 18 + '0001000100010001')
eof1 = label('EOF1A.TXT' + ' ' * 18 + '0001000100010001' + ' ' * 11 + '000002')
mark = (None, 0, 0)
tape = [(label('VOL1HET' + ' ' * 72 + '3'), 0, 65535), (hdr1, 0, 65535), mark, (zlib.compress(text), 1, 120),
        (bz2.compress(text), 2, 65535), mark, (eof1, 0, 65535), mark, mark]
open(corpus + '/het-zlib-bzip2.het', 'wb').write(het(tape))
bad = bytearray(zlib.compress(text))
bad[len(bad) // 2] ^= 0xFF
tape[3] = (bytes(bad), 1, 120)
open(corpus + '/het-corrupt-record.het', 'wb').write(het(tape))
open(corpus + '/het-unlabelled.het', 'wb').write(het([(zlib.compress(b'\0' * 4000), 1, 65535), mark,
                                                      (b'card' * 20, 0, 65535), mark, mark]))
PY

# An IBM-labelled tape (EBCDIC labels; FB cards, a VB block) in AWS blocks.
python3 - "$corpus" <<'PY'
import sys
corpus = sys.argv[1]

def label(text):
    return text.ljust(80).encode('cp037')

def aws(records):
    out, previous = bytearray(), 0
    for data in records:
        flags = 0x40 if data is None else 0xA0
        data = data or b''
        out += bytes([len(data) & 255, len(data) >> 8, previous & 255, previous >> 8, flags, 0]) + data
        previous = len(data)
    return bytes(out)

hdr1 = 'HDR1' + 'CARDS.DATA'.ljust(17) + 'IBMVOL' + '0001' + '0001' + '0001' + '00' + '024005' + '000000' + '0' + '000000' + 'IBM OS/VS 370'
hdr2 = 'HDR2F0016000080' + ' ' * 23 + 'B'
vhdr1 = hdr1.replace('CARDS.DATA', 'LINES.DATA').replace('IBMVOL000100010001', 'IBMVOL000100020001')
vhdr2 = 'HDR2V0010000096' + ' ' * 23 + 'B'
cards = ''.join(('CARD %d' % i).ljust(80) for i in range(2)).encode('cp037')
line = 'A LINE'.encode('cp037')
vblock = bytes([0, 4 + 4 + len(line), 0, 0, 0, 4 + len(line), 0, 0]) + line
tape = [label('VOL1IBMVOL' + ' ' * 31 + 'OWNER'), label(hdr1), label(hdr2), None, cards, None,
        label('EOF1' + hdr1[4:54] + '000001' + hdr1[60:]), label('EOF2' + hdr2[4:]), None,
        label(vhdr1), label(vhdr2), None, vblock, None, label('EOF1' + vhdr1[4:54] + '000001' + vhdr1[60:]),
        label('EOF2' + vhdr2[4:]), None, None]
open(corpus + '/ibm-labels.aws', 'wb').write(aws(tape))
PY

# A seven-track P7B image: two files of records whose first frame bit 7
# marks, each closed by a record of the end-of-file character 017.
printf '\xb1\x32\x32\x32\x32\x32\x32\x32\x32\x32\x8f\xc1\x41\x41\x41\x41\x41\x41\x41\x41\x8f\x8f' \
    >"$corpus/p7b-two-files.p7b"
