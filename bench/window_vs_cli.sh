#!/usr/bin/env bash
# A run in the window (offscreen, display updates included) against the same
# run through reelwright-cli: four 64 MiB files, then 10,000 files of 2 KiB.
# Also the same run through the command line's in-memory window inside the
# window's process. Prints the best of five for each and the ratios;
# asserts nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_TESTS=OFF \
    -DREELWRIGHT_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/bench" -j"$(nproc)" >/dev/null
cli="$root/build/bench/src/reelwright-cli"
window="$root/build/bench/bench/reelwright-window-bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/big" "$work/small"
for i in 1 2 3 4; do head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/big/file$i.bin"; done
python3 -c "
import os
payload = os.urandom(2048)
for i in range(10000):
    d = os.path.join('$work/small', 'd%03d' % (i // 200)); os.makedirs(d, exist_ok=True)
    open(os.path.join(d, 'f%05d.dat' % i), 'wb').write(payload)
"
cat "$work"/big/* >/dev/null

best() { # command...; prints the best of three wall times
    python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(5):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.3f" % best)
PY
}

for tree in big small; do
    cat >"$work/run.ini" <<INI
[FileList]
File0=$work/$tree/*.*
Ext0=.*
[TapeInfo]
Destination=$work/window.tap
LRecl=512
BlkSize=512
INI
    w=999
    m=999
    for _ in 1 2 3 4 5; do
        rm -f "$work/window.tap"
        t=$(QT_QPA_PLATFORM=offscreen "$window" "$work/run.ini" 2>/dev/null)
        w=$(python3 -c "print(min($w, $t))")
        rm -f "$work/window.tap"
        t=$(QT_QPA_PLATFORM=offscreen "$window" "$work/run.ini" --memory 2>/dev/null)
        m=$(python3 -c "print(min($m, $t))")
    done
    c=$(best bash -c "rm -f '$work/cli.tap'; '$cli' write --output '$work/cli.tap' '$work/$tree' >/dev/null")
    printf '%-6s window %6.3f s | in-memory window %6.3f s | cli process %6.3f s | window/in-memory %.2f | window/cli %.2f\n' \
        "$tree" "$w" "$m" "$c" "$(python3 -c "print($w / $m)")" "$(python3 -c "print($w / $c)")"
done
