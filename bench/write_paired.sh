#!/usr/bin/env bash
# Speed of `reelwright-cli write` in paired runs (one of ours, one of the
# other command, alternating), each ratio ours/theirs printed with its
# median, minimum and maximum and our peak memory. Prints figures; asserts
# nothing.
#   - 4 large files at 512/512 and at 2048/32768, new output, against `cat`
#     of the files into one output (the in-kernel copy), `dd bs=1M` of each
#     file appended, and `tar -cf`;
#   - 20,000 files of 2 KiB in 100 folders and 200,000 of 1 KiB in 1,000,
#     against `tar -cf`;
#   - a write over an existing image of the same size against a fresh one;
#   - on one core (`taskset -c 0` on both commands, so that no second
#     thread can hide work), 4 files of 128 MiB at 512/512 and at
#     2048/32768 against `dd bs=1M` and `cat`, at least 7 pairs, with the
#     user and system time of both sides.
#
#   bench/write_paired.sh [--quick]   (--quick: 4 x 64 MiB, 5,000 and 20,000 files, 3 pairs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

big_mib=256
small=20000
tiny=200000
pairs=5
if [ "${1:-}" = "--quick" ]; then
    big_mib=64
    small=5000
    tiny=20000
    pairs=3
fi

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"
# shellcheck source=bench/pairs.sh
source "$root/bench/pairs.sh"

mkdir -p "$work/big" "$work/one"
for i in 1 2 3 4; do
    head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$work/big/file$i.bin"
    head -c "$((128 * 1024 * 1024))" /dev/urandom >"$work/one/file$i.bin"
done
python3 - "$work" "$small" "$tiny" <<'PY'
import os, sys
work, small, tiny = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for name, count, size, per in (("small", small, 2048, 200), ("tiny", tiny, 1024, 200)):
    payload = os.urandom(size)
    for i in range(count):
        sub = os.path.join(work, name, "d%04d" % (i // per))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "f%06d.dat" % i), "wb") as f:
            f.write(payload[i % 7:] + payload[:i % 7])
PY
cat "$work"/big/* >/dev/null
tar -cf /dev/null -C "$work" small tiny

out="$work/out"
# Each run starts with no dirty pages of the one before it left to write back.
clean="rm -f '$out'; sync"
write="'$cli' write --quiet --date 2024-01-05"
echo "Data: 4 x $big_mib MiB; $small x 2 KiB; $tiny x 1 KiB; $pairs pairs each, warm page cache"
for lengths in "512 512" "2048 32768"; do
    set -- $lengths
    ours="$write --lrecl $1 --blksize $2 --output '$out' '$work/big'"
    pair "write 4 x $big_mib MiB, $1/$2 (x cat)" "$ours" "cat '$work'/big/* > '$out'" "$clean"
    pair "write 4 x $big_mib MiB, $1/$2 (x dd bs=1M)" "$ours" \
        "for f in '$work'/big/*; do dd if=\"\$f\" bs=1M oflag=append conv=notrunc of='$out' status=none; done" "$clean"
    pair "write 4 x $big_mib MiB, $1/$2 (x tar -cf)" "$ours" "tar -cf '$out' -C '$work' big" "$clean"
done
pair "write $small x 2 KiB (x tar -cf)" "$write --output '$out' '$work/small'" "tar -cf '$out' -C '$work' small" "$clean"
pair "write $tiny x 1 KiB (x tar -cf)" "$write --output '$out' '$work/tiny'" "tar -cf '$out' -C '$work' tiny" "$clean"
# Over an image of the same size, against the same write into a new file.
ours="$write --output '$out' '$work/big'"
bash -c "$ours"
mv "$out" "$work/image.keep"
pair "write 4 x $big_mib MiB over an image (x new)" "$ours" "$ours" "cp '$work/image.keep' '$out'; sync" "$clean"

# One core, 4 x 128 MiB, fresh output on both sides.
pairs=$((pairs < 7 ? 7 : pairs))
cat "$work"/one/* >/dev/null
one="taskset -c 0"
echo "One core (taskset -c 0), 4 x 128 MiB, $pairs pairs each"
for lengths in "512 512" "2048 32768"; do
    set -- $lengths
    ours="$one $write --lrecl $1 --blksize $2 --output '$out' '$work/one'"
    pair_times "one core: write 4 x 128 MiB, $1/$2 (x dd bs=1M)" "$ours" \
        "for f in '$work'/one/*; do $one dd if=\"\$f\" bs=1M oflag=append conv=notrunc of='$out' status=none; done" "$clean"
    pair_times "one core: write 4 x 128 MiB, $1/$2 (x cat)" "$ours" "$one cat '$work'/one/* > '$out'" "$clean"
done
