#!/usr/bin/env bash
# Fuzzes the tape reader and `verify` with libFuzzer (clang from Debian's
# packages), under AddressSanitizer and UndefinedBehaviorSanitizer, with a
# corpus fuzz/corpus (see fuzz/seeds.sh). An input that finds a fault is
# saved in build/fuzz/crashes: add it to fuzz/corpus as crash-NAME once the
# fault is mended, so the replay keeps it mended.
#   fuzz/run.sh [SECONDS]      (default 600)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"

"$root/scripts/setup.sh"
if ! command -v clang++-14 >/dev/null 2>&1 || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'ok installed'; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq clang-14 libclang-rt-14-dev >&2
fi

out="$root/build/fuzz"
mkdir -p "$out/corpus" "$out/crashes"
CXX=clang++-14 cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELWRIGHT_FUZZ=ON \
    -DREELWRIGHT_SANITIZE=ON -DREELWRIGHT_BUILD_TESTS=OFF -DREELWRIGHT_BUILD_GUI=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target tape_fuzzer >/dev/null
# The committed corpus (fuzz/seeds.sh makes its seeds) is the start; what
# the fuzzer adds stays in build/fuzz/corpus.
cp "$root"/fuzz/corpus/* "$out/corpus/"

echo "Fuzzing for $seconds s ..."
"$out/fuzz/tape_fuzzer" "$out/corpus" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 \
    -artifact_prefix="$out/crashes/" -print_final_stats=1
