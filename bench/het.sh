#!/usr/bin/env bash
# Speed of reading a Hercules HET image: `verify` of a labelled tape whose
# data records are zlib-compressed (Hercules' default chunk size, text that
# compresses about 4:1) against bench/het_inflate, which only walks the
# blocks and inflates each record. Paired runs (one of each, alternating),
# the ratio's median, minimum and maximum, and the peak memory of verify.
# Prints figures; asserts nothing.
#
#   bench/het.sh [--quick]     (--quick: 64 MiB of data instead of 512, 3 pairs instead of 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

mib=512
pairs=7
if [ "${1:-}" = "--quick" ]; then
    mib=64
    pairs=3
fi

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"
# shellcheck source=bench/pairs.sh
source "$root/bench/pairs.sh"
cc -O2 -o "$work/het_inflate" "$root/bench/het_inflate.c" -lz
python3 - "$work/kit.het" "$mib" <<'PY'
import random, sys, zlib
path, mib = sys.argv[1], int(sys.argv[2])
random.seed(1)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(4000)]
out, previous = open(path, 'wb'), 0
def block(data, flags):
    global previous
    out.write(bytes([len(data) & 255, len(data) >> 8, previous & 255, previous >> 8, flags, 0]) + data)
    previous = len(data)
def record(data, method=0, chunk=65535):
    at = 0
    while True:
        piece = data[at:at + chunk]
        block(piece, method | (0x80 if at == 0 else 0) | (0x20 if at + len(piece) >= len(data) else 0))
        at += len(piece)
        if at >= len(data):
            break
def mark():
    global previous
    block(b'', 0x40)
    previous = 0
label = lambda text: text.ljust(80).encode()
hdr1 = 'HDR1' + 'KIT.TXT'.ljust(17) + 'HETKIT' + '0001' + '0001' + '0001' + '00' + '024005' + '000000' + ' ' + '000000'
record(label('VOL1HETKIT' + ' ' * 69 + '3')); record(label(hdr1)); mark()
blocks, written, text = 0, 0, ' '.join(random.choice(words) for _ in range(20000)).encode()
while written < mib << 20:
    start = random.randint(0, len(text) - 32768)
    record(zlib.compress(text[start:start + 32768]), 0x01)
    written += 32768
    blocks += 1
mark(); record(label(hdr1.replace('HDR1', 'EOF1')[:54] + '%06d' % (blocks % 1000000) + hdr1[60:])); mark(); mark()
PY
echo "HET: $mib MiB of text in 32 KiB records, zlib; $pairs pairs, warm page cache"
"$work/het_inflate" "$work/kit.het"
pair "verify (x walking and inflating alone)" "'$cli' verify '$work/kit.het'" "'$work/het_inflate' '$work/kit.het'"
