#!/usr/bin/env bash
# Peak memory of reading tapes whose size is in what they hold, not in their
# bytes: verify, list --json and extract on
#   - an unlabelled tape of 3,000,000 files of one 2-byte record (80 KB gzipped),
#   - an AWS tape of one record chained over 8,259 blocks of 65,535 bytes
#     (541 MB; 0.5 MB gzipped), which is passed over, not read,
#   - an IBM tape whose spanned (VBS) record is never ended: 100,000
#     blocks of 32,760 bytes, each a middle segment (3.3 GB; 4 MB gzipped).
# Prints the peak resident memory and the time of each run; asserts nothing.
#
#   bench/memory.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"

python3 - "$work" <<'PY'
import gzip, struct, sys
work = sys.argv[1]

def simh(data):
    n = len(data)
    return struct.pack('<I', n) + data + (b'\0' if n % 2 else b'') + struct.pack('<I', n)

mark = bytes(4)
with gzip.open(f'{work}/many-files.tap.gz', 'wb', 9) as out:
    out.write((simh(b'ab') + mark) * 3000000 + mark)

with gzip.open(f'{work}/aws-chain.aws.gz', 'wb', 9) as out:
    previous, blocks = 0, 8259
    for i in range(blocks):
        flags = (0x80 if i == 0 else 0) | (0x20 if i == blocks - 1 else 0)
        out.write(struct.pack('<HHH', 65535, previous, flags) + bytes(65535))
        previous = 65535
    out.write(struct.pack('<HHH', 0, previous, 0x40) + struct.pack('<HHH', 0, 0, 0x40))

def label(fields):
    text = [' '] * 80
    for column, value in fields:
        text[column - 1:column - 1 + len(value)] = value
    return ''.join(text).encode('cp037')

def hdr1(kind, count):
    return label([(1, kind), (5, 'SPAN.VBS'), (22, 'SPANS1'), (28, '000100010001'), (40, '00'),
                  (42, '024005'), (48, '000000'), (54, '0'), (55, '%06d' % count), (61, 'IBM OS/VS 370')])

def hdr2(kind):
    return label([(1, kind), (5, 'V3276099999'), (39, 'R')])

with gzip.open(f'{work}/never-ending.tap.gz', 'wb', 9) as out:
    out.write(simh(label([(1, 'VOL1SPANS1'), (11, '0')])) + simh(hdr1('HDR1', 0)) + simh(hdr2('HDR2')) + mark)
    body = b'\x40' * (32760 - 8)
    for i in range(100000):
        out.write(simh(struct.pack('>HHHBB', 32760, 0, 32756, 1 if i == 0 else 3, 0) + body))
    out.write(mark + simh(hdr1('EOF1', 100000)) + simh(hdr2('EOF2')) + mark + mark)
PY

run() {
    local what="$1"
    shift
    /usr/bin/time -f "%M %e" -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r kib seconds < <(tail -n 1 "$work/time")
    printf '  %-28s %7.1f MiB  %6.2f s\n' "$what" "$(echo "$kib / 1024" | bc -l)" "$seconds"
}

for tape in many-files.tap.gz aws-chain.aws.gz never-ending.tap.gz; do
    echo "$tape ($(stat -c %s "$work/$tape") bytes)"
    run verify "$cli" verify "$work/$tape"
    run "list --json" "$cli" list --json "$work/$tape"
    if [ "$tape" = many-files.tap.gz ]; then
        run "extract --file 5" "$cli" extract "$work/$tape" "$work/out" --file 5
    else
        run extract "$cli" extract "$work/$tape" "$work/out"
    fi
    rm -rf "$work/out"
done
