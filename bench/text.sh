#!/usr/bin/env bash
# Throughput of text conversion for a guest: `reelwright-cli write --guest G`
# on a large text file with `--text auto` (looked at, then converted) against
# the same write with `--text no` (the bytes as fixed records, unconverted),
# run in alternating pairs on the same data (the disk synced before each run,
# so one run's write-back does not fall into the next). Prints figures;
# asserts nothing.
#
#   bench/text.sh [--quick] [--runs N]   (default 1 GiB of text, 5 pairs; --quick: 128 MiB)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

mib=1024
runs=5
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) mib=128 ;;
        --runs) runs="$2"; shift ;;
        *) echo "usage: bench/text.sh [--quick] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done

# shellcheck source=bench/prepare.sh
source "$root/bench/prepare.sh"

echo "Building $mib MiB of text (lines of 0 to 120 characters, LF ends) in $work ..."
python3 - "$work/text.txt" "$mib" <<'PY'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = ["tape", "label", "block", "record", "volume", "PDP-11", "VAX", "file", "copy", "the", "of", "and", "\t"]
lines = []
for _ in range(4096):
    line = []
    while len(" ".join(line)) < random.randint(0, 120):
        line.append(random.choice(words))
    lines.append(" ".join(line)[:120])
chunk = ("\n".join(lines) + "\n").encode()
target = mib * 1024 * 1024
with open(path, "wb") as f:
    written = 0
    while written < target:
        part = chunk[: target - written]
        f.write(part)
        written += len(part)
PY
cat "$work/text.txt" >/dev/null

python3 - "$cli" "$work" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
source = os.path.join(work, "text.txt")
out = os.path.join(work, "out.tap")

def run(args):
    try:
        os.unlink(out)
    except FileNotFoundError:
        pass
    os.sync()  # the last run's image is on disk before this one is timed
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, cli, "write", "--quiet", "--date", "2024-01-05",
                    "--output", out] + args + [source], check=True)
    elapsed = time.perf_counter() - start
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return elapsed, peak

size = os.path.getsize(source)
print(f"{size / 2**20:.0f} MiB of text, {runs} alternating pairs; ratio = converted / unconverted (lower is better)")
print(f"{'guest':6} {'converted s (min/med/max)':28} {'unconverted s':22} {'ratio min/med/max':20} {'peak RSS':>9}")
for guest in ("vms", "rt11"):
    converted, plain, ratios, peaks = [], [], [], []
    for _ in range(runs):
        c, pc = run(["--guest", guest, "--text", "auto"])
        p, pp = run(["--guest", guest, "--text", "no"])
        converted.append(c)
        plain.append(p)
        ratios.append(c / p)
        peaks += [pc, pp]
    fmt = lambda xs: f"{min(xs):.3f}/{statistics.median(xs):.3f}/{max(xs):.3f}"
    print(f"{guest:6} {fmt(converted):28} {fmt(plain):22} {fmt(ratios):20} {max(peaks) / 1024:7.1f} MiB")
PY
