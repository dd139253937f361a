#!/usr/bin/env bash
# Throughput of `reelwright-cli write` against a plain copy of the same bytes
# (dd bs=1M of each file, appended to one output) and `tar -cf` of the same
# tree, timed in the same run. Prints figures; asserts nothing.
#
#   bench/throughput.sh [--quick]     (--quick: 32 MiB files, 5,000 small files)
#
# Each command runs three times (the copy of the small files, one dd per
# file, only once); the best time is reported, with the peak resident memory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

big_mib=128
small_count=20000
if [ "${1:-}" = "--quick" ]; then
    big_mib=32
    small_count=5000
fi

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"

echo "Building fixtures in $work ..."
mkdir -p "$work/big" "$work/small" "$work/big1"
for i in 1 2 3 4; do
    head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$work/big/file$i.bin"
done
ln "$work/big/file1.bin" "$work/big1/file1.bin"
python3 - "$work/small" "$small_count" <<'PY'
import os, sys
base, count = sys.argv[1], int(sys.argv[2])
payload = os.urandom(2048)
for i in range(count):
    sub = os.path.join(base, "d%03d" % (i // 200))
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "f%05d.dat" % i), "wb") as f:
        f.write(payload[i % 7:] + payload[:i % 7])
PY
cat "$work"/big/* >/dev/null
find "$work/small" -type f -exec cat {} + >/dev/null

# Runs a shell command (three times unless told); prints "best_seconds peak_rss_kib".
# The peak is what GNU time reports for the command's own process tree;
# `$work/out.tap` is removed before each run.
measure() {
    python3 - "$1" "${2:-3}" "$work" <<'PY'
import os, subprocess, sys, time
command, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
best = None
peak = 0
for _ in range(runs):
    for name in ("out.tap", "out.tar", "copy.out"):
        try:
            os.unlink(os.path.join(work, name))
        except FileNotFoundError:
            pass
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, "bash", "-c", "exec " + command], check=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
    peak = max(peak, int(open(report).read().split()[-1]))
print("%.3f %d" % (best, peak))
PY
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

# The plain copy: dd of each file of a tree, appended to one output.
cat >"$work/copy.sh" <<'COPY'
find "$1" -type f | sort | while read -r f; do
    dd if="$f" of="$2" bs=1M oflag=append conv=notrunc status=none
done
COPY

report() { # name, reelwright command, tree, runs of the copy
    local name="$1" command="$2" tree="$3" copy_runs="${4:-3}"
    read -r ours ours_rss < <(measure "$command")
    read -r copy _ < <(measure "bash '$work/copy.sh' '$tree' '$work/copy.out'" "$copy_runs")
    read -r tar _ < <(measure "tar -cf '$work/out.tar' -C '$tree' .")
    printf '%-34s reelwright %7.3f s (peak %6d KiB) | copy %7.3f s | tar %7.3f s | x copy %s | x tar %s\n' \
        "$name" "$ours" "$ours_rss" "$copy" "$tar" "$(ratio "$ours" "$copy")" "$(ratio "$ours" "$tar")"
}

echo
echo "(a) four ${big_mib} MiB files; (b) ${small_count} files of 2 KiB"
report "(a) LRecl 512 / BlkSize 512" "'$cli' write --quiet --output '$work/out.tap' --lrecl 512 --blksize 512 '$work/big'" "$work/big"
report "(a) LRecl 80 / BlkSize 32000" "'$cli' write --quiet --output '$work/out.tap' --lrecl 80 --blksize 32000 '$work/big'" "$work/big"
report "(b) LRecl 512 / BlkSize 512" "'$cli' write --quiet --output '$work/out.tap' --lrecl 512 --blksize 512 '$work/small'" "$work/small" 1

echo
echo "Peak memory as the input grows (LRecl 512 / BlkSize 512):"
read -r _ one_rss < <(measure "'$cli' write --quiet --output '$work/out.tap' '$work/big1'")
read -r _ four_rss < <(measure "'$cli' write --quiet --output '$work/out.tap' '$work/big'")
printf '  one %d MiB file: %d KiB    four files: %d KiB\n' "$big_mib" "$one_rss" "$four_rss"
