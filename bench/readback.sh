#!/usr/bin/env bash
# Speed of reading tapes back: `verify` and `list` against `cat > /dev/null`
# of the same image, and `extract` against `tar -xf` of the same files, at
# small and large block sizes. Runs are paired (one of each, alternating),
# and each ratio is printed with its median, minimum and maximum, with the
# peak memory of our run. Then `verify` and `list` again on one core
# (`taskset -c 0` on both sides), with the user and system time of each.
# Prints figures; asserts nothing.
#
#   bench/readback.sh [--quick]     (--quick: 128 MiB of data instead of 1 GiB, 3 pairs instead of 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

mib=1024
pairs=7
if [ "${1:-}" = "--quick" ]; then
    mib=128
    pairs=3
fi

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"
# shellcheck source=bench/pairs.sh
source "$root/bench/pairs.sh"
mkdir -p "$work/src"
for i in 1 2 3 4; do
    head -c "$((mib * 1024 * 1024 / 4))" /dev/urandom >"$work/src/file$i.bin"
done
tar -cf "$work/src.tar" -C "$work" src

echo "Data: $mib MiB in 4 files; $pairs pairs each, warm page cache"
for lengths in "512 512" "2048 32768"; do
    set -- $lengths
    image="$work/t-$1-$2.tap"
    "$cli" write --quiet --date 2024-01-05 --lrecl "$1" --blksize "$2" --output "$image" "$work/src"
    pair "verify, $1/$2  (x cat > /dev/null)" "'$cli' verify '$image'" "cat '$image' > /dev/null"
    pair "list, $1/$2    (x cat > /dev/null)" "'$cli' list '$image'" "cat '$image' > /dev/null"
    pair "extract, $1/$2 (x tar -xf)" "'$cli' extract '$image' '$work/out'" \
        "tar -xf '$work/src.tar' -C '$work/out'" "rm -rf '$work/out'; mkdir -p '$work/out'"
done

one="taskset -c 0"
echo "One core (taskset -c 0), $pairs pairs each"
for lengths in "512 512" "2048 32768"; do
    set -- $lengths
    image="$work/t-$1-$2.tap"
    "$cli" write --quiet --date 2024-01-05 --lrecl "$1" --blksize "$2" --output "$image" "$work/src"
    pair_times "one core: verify, $1/$2 (x cat > /dev/null)" "$one '$cli' verify '$image'" "$one cat '$image' > /dev/null"
    pair_times "one core: list, $1/$2   (x cat > /dev/null)" "$one '$cli' list '$image'" "$one cat '$image' > /dev/null"
done
