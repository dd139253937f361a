#!/usr/bin/env bash
# Speed of a rewrite in place: `reelwright-cli write` over an image that
# has a second name (a hard link, so each name must see the new tape and
# the image is written in place once its first file is whole), against the
# same write into a new file. Four files of 128 MiB (the first is kept
# aside and copied in when it is whole), paired runs alternating, warm page
# cache, each run after a sync. Prints figures; asserts nothing.
#
#   bench/in_place.sh [--quick]   (--quick: 3 pairs instead of 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pairs=7
if [ "${1:-}" = "--quick" ]; then
    pairs=3
fi

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"
# shellcheck source=bench/pairs.sh
source "$root/bench/pairs.sh"

mkdir -p "$work/src"
for i in 1 2 3 4; do
    head -c "$((128 * 1024 * 1024))" /dev/urandom >"$work/src/file$i.bin"
done
cat "$work"/src/* >/dev/null
out="$work/out.tap"
write="'$cli' write --quiet --date 2024-01-05 --output '$out' '$work/src'"
bash -c "$write"
mv "$out" "$work/image.keep"

echo "Data: 4 x 128 MiB; $pairs pairs, warm page cache"
pair "write over an image with a second name (x new)" "$write" "$write" \
    "rm -f '$out' '$work/second.tap'; cp '$work/image.keep' '$out'; ln '$out' '$work/second.tap'; sync" \
    "rm -f '$out' '$work/second.tap'; sync"
