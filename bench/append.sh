#!/usr/bin/env bash
# Cost of adding to a tape: `write --append` of 1 MiB to a 512 MiB tape
# against `write` of the same 1 MiB as a fresh tape, paired (one of each,
# alternating), with the ratio's median, minimum and maximum and the peak
# memory of the append; then the same against a 16 MiB tape, to show what
# the reading of the tape before the end costs. Each append works on a
# fresh copy of the tape (made before it, outside the time). Prints
# figures; asserts nothing.
#
#   bench/append.sh [--quick]     (--quick: 3 pairs instead of 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

pairs=7
[ "${1:-}" = "--quick" ] && pairs=3

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"
# shellcheck source=bench/pairs.sh
source "$root/bench/pairs.sh"
mkdir -p "$work/big" "$work/small" "$work/new"
head -c $((512 * 1024 * 1024)) /dev/urandom >"$work/big/data.bin"
head -c $((16 * 1024 * 1024)) /dev/urandom >"$work/small/data.bin"
head -c $((1024 * 1024)) /dev/urandom >"$work/new/added.bin"
for size in big small; do
    "$cli" write --quiet --date 2024-01-05 --guest vms --output "$work/$size.tap" "$work/$size"
done

echo "Adding 1 MiB; $pairs pairs each, warm page cache"
for size in big small; do
    pair "append 1 MiB to the $size tape (x a fresh 1 MiB tape)" \
        "'$cli' write --quiet --append --output '$work/grown.tap' '$work/new'" \
        "'$cli' write --quiet --date 2024-01-05 --guest vms --output '$work/fresh.tap' '$work/new'" \
        "cp '$work/$size.tap' '$work/grown.tap'" "rm -f '$work/fresh.tap'"
done
