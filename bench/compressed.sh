#!/usr/bin/env bash
# Speed of reading compressed tape images: `verify kit.tap.gz` against the
# decompressor alone (`gzip -dc kit.tap.gz > /dev/null`), and the same for
# bzip2, xz and zstd; then `verify` of the plain image against `cat`, and
# of the plain image on standard input. Runs are paired (one of each,
# alternating); each ratio is printed with its median, minimum and maximum
# and the peak memory of our run. Prints figures; asserts nothing.
#
#   bench/compressed.sh [--quick]     (--quick: 64 MiB of data instead of 256 MiB, 3 pairs instead of 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

mib=256
pairs=7
if [ "${1:-}" = "--quick" ]; then
    mib=64
    pairs=3
fi

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"
# shellcheck source=bench/pairs.sh
source "$root/bench/pairs.sh"
"$root/scripts/setup.sh" --tests >/dev/null

# What kits hold: text (sources, listings) and binaries that compress less.
mkdir -p "$work/src"
for i in 1 2; do
    seq -f "      MOV R1,-(SP)    ; line %g of a listing" 1 $((mib * 1024 * 1024 / 4 / 40)) >"$work/src/text$i.mac"
    head -c "$((mib * 1024 * 1024 / 4 * 3 / 4))" /dev/urandom | base64 -w 76 >"$work/src/data$i.b64"
done
image="$work/kit.tap"
"$cli" write --quiet --date 2024-01-05 --lrecl 512 --blksize 512 --output "$image" "$work/src"
echo "Image: $(($(stat -c %s "$image") / 1024 / 1024)) MiB (512-byte blocks); $pairs pairs each, warm page cache"

for tool in "gzip .gz" "bzip2 .bz2" "xz .xz" "zstd .zst"; do
    set -- $tool
    "$1" -c "$image" >"$image$2"
    pair "verify kit.tap$2 (x $1 -dc > /dev/null)" "'$cli' verify '$image$2'" "$1 -dc '$image$2' > /dev/null"
done
pair "verify kit.tap (x cat > /dev/null)" "'$cli' verify '$image'" "cat '$image' > /dev/null"
pair "verify - < kit.tap (x cat > /dev/null)" "'$cli' verify - < '$image'" "cat '$image' > /dev/null"
