#!/usr/bin/env bash
# Reads tapes written by reelwright-cli on a simulated PDP-11 (SimH's
# `pdp11`, TM11 drive attached in the default SimH format). A small program
# deposited in memory reads every record until the end of the medium,
# counting records and tape marks and summing the byte counts; the figures
# must match what the image holds, odd record lengths included.
#
#   simh_read_test.sh PATH/TO/reelwright-cli
# SimH is installed by the test command (scripts/setup.sh --tests): its
# absence is a failure, never a skipped check.
set -euo pipefail
cli="$1"
if ! command -v pdp11 >/dev/null 2>&1; then
    echo "FAIL: SimH (pdp11) is not installed (scripts/setup.sh --tests installs it)"
    exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-simh-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/sub"
printf 'hello world\n' >"$work/src/a.txt"
printf 'line one\r\nline two\r\n' >"$work/src/crlf.txt"
: >"$work/src/empty.dat"
head -c 1000 /dev/urandom >"$work/src/sub/b.bin"
head -c 70001 /dev/urandom >"$work/src/sub/c.bin"

# The TM11 program, at 001000 (buffer at 010000):
#   clr r0; clr r1; clr r3
#   loop: clr @#MTBRC; mov #10000,@#MTCMA; mov #3,@#MTC       ; read, 65536 bytes at most
#   wait: tstb @#MTC; bpl wait
#         mov @#MTS,r4; bit #40000,r4; bne tmark               ; tape mark
#         bit #137600,r4; bne done                             ; any error, or end of medium
#         inc r0; add @#MTBRC,r3; br loop                      ; a record: count it, add its length
#   tmark: inc r1; br loop
#   done: halt
program=(005000 005001 005003 005037 172524 012737 010000 172526 012737 000003 172522
         105737 172522 100375 013704 172520 032704 040000 001007 032704 137600 001006
         005200 063703 172524 000751 005201 000747 000000)

# FRAMING (simh, e11 or tpc) is the framing SimH is told to read: e11 tapes
# are written so by reelwright-cli, tpc ones made from a SimH tape here.
check() { # name, cli arguments...
    local name="$1"
    shift
    local tape="$work/$name.tap"
    local framing="${FRAMING:-simh}"
    if [ "$framing" = tpc ]; then
        "$cli" write --quiet --date 2024-01-05 --output "$work/$name.simh" "$@" "$work/src"
        python3 "$(dirname "$0")/../support/reframe.py" "$work/$name.simh" "$tape" -
    else
        "$cli" write --quiet --date 2024-01-05 --framing "$framing" --output "$tape" "$@" "$work/src"
    fi

    {
        echo "set cpu 256k"
        echo "attach -r -f tm0 $framing $tape"
        local address=$((8#1000))
        for word in "${program[@]}"; do
            printf 'deposit %o %s\n' "$address" "$word"
            address=$((address + 2))
        done
        echo "go 1000"
        echo "examine r0"
        echo "examine r1"
        echo "examine r3"
        echo "examine r4"
        echo "quit"
    } >"$work/$name.ini"
    local output
    output="$(cd "$work" && timeout 120 pdp11 "$work/$name.ini" 2>&1)"

    local expected
    expected="$(python3 - "$tape" "$framing" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
framing = sys.argv[2]
word, pad = (2, 1) if framing == "tpc" else (4, 0 if framing == "e11" else 1)
at = records = marks = total = 0
while at < len(data):
    (n,) = struct.unpack_from("<H" if word == 2 else "<I", data, at)
    if n == 0:
        marks += 1
        at += word
        continue
    records += 1
    total += n
    at += word + n + (n & pad) + (0 if word == 2 else 4)
print("R0:%06o R1:%06o R3:%06o" % (records, marks, total & 0xFFFF))
PY
)"
    local got
    got="$(echo "$output" | awk '/^R[0-4]:/ {gsub(/\t/, ""); printf "%s ", $0}')"
    got="${got% }"
    local final_status
    final_status="$(echo "$output" | awk -F'\t' '/^R4:/ {print $2}')"
    if [[ "$got" != "$expected R4:"* ]] || (( (8#$final_status & 8#400) == 0 )) ||
        echo "$output" | grep -qi 'invalid\|error'; then
        echo "FAIL $name: SimH read '$got', the image holds '$expected' (then end of medium)"
        echo "$output"
        return 1
    fi
    # Our reader finds the same records and tape marks, in the framing it
    # tells from the bytes.
    local records="${expected#R0:}"
    records=$((8#${records%% *}))
    local marks="${expected#* R1:}"
    marks=$((8#${marks%% *}))
    local ours
    ours="$("$cli" verify "$tape" | tail -1)"
    local listed
    listed="$("$cli" list --json "$tape" | python3 -c 'import json, sys; print(json.load(sys.stdin)["framing"])')"
    if [[ "$ours" != *", $records record(s), $marks tape mark(s)" ]] || [ "$listed" != "$framing" ]; then
        echo "FAIL $name: reelwright-cli read '$ours' as $listed; SimH read $records records and $marks tape marks as $framing"
        return 1
    fi
    echo "ok   $name ($framing): $expected"
}

check odd-records --lrecl 81 --blksize 81
FRAMING=e11 check odd-records-e11 --lrecl 81 --blksize 81
FRAMING=e11 check odd-blocks-e11 --lrecl 10 --blksize 25
FRAMING=tpc check odd-records-tpc --lrecl 81 --blksize 81
FRAMING=tpc check guest-rsx-tpc --guest rsx
check odd-blocks --lrecl 10 --blksize 25
check caret-fill --lrecl 80 --blksize 2000
check largest --lrecl 32767 --blksize 65535
check default
for guest in vms rsx rsts rt11; do
    check "guest-$guest" --guest "$guest"
done
echo "SimH read every tape"
