#!/usr/bin/env bash
# Peak memory and time of `reelwright-cli write` over a chain of nested
# folders with one file at the bottom, at several depths: the memory should
# grow with the depth, not with its square. Prints figures; asserts nothing.
#   bench/deep_tree.sh [DEPTH...]   (default 500 1000 2000 4000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"

depths=("$@")
[ "${#depths[@]}" -eq 0 ] && depths=(500 1000 2000 4000)
for depth in "${depths[@]}"; do
    tree="$work/tree-$depth"
    # Made relative to each new folder: the whole path soon passes PATH_MAX.
    python3 - "$tree" "$depth" <<'PY'
import os, sys
top, depth = sys.argv[1], int(sys.argv[2])
os.mkdir(top)
fd = os.open(top, os.O_RDONLY)
for i in range(depth):
    os.mkdir("d%05d" % i, dir_fd=fd)
    inner = os.open("d%05d" % i, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = inner
out = os.open("bottom.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
os.write(out, b"the bottom\n")
os.close(out)
PY
    figures=$(cd "$tree" && /usr/bin/time -f "%M %e" "$cli" write --quiet --date 2024-01-05 \
        --output "$work/deep.tap" d00000 2>&1 >/dev/null | tail -n 1)
    printf 'depth %5d: peak %6d KiB, %s s\n' "$depth" "${figures%% *}" "${figures##* }"
    rm -rf "$tree" 2>/dev/null || python3 -c "import shutil, sys; shutil.rmtree(sys.argv[1])" "$tree"
done
