#!/usr/bin/env bash
# Fuzzes the tape reader and `verify` with libFuzzer (clang from Debian's
# packages), under AddressSanitizer and UndefinedBehaviorSanitizer, with a
# corpus seeded from tapes that reelwright-cli writes.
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
cp "$root"/fuzz/corpus/* "$out/corpus/"

# Seeds: small tapes in several record and block lengths, odd ones included.
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" >/dev/null
seed="$(mktemp -d)"
trap 'rm -rf "$seed"' EXIT
mkdir -p "$seed/src/sub"
printf 'hello\n' >"$seed/src/a.txt"
head -c 300 /dev/urandom >"$seed/src/sub/b.bin"
: >"$seed/src/empty"
for lengths in "80 80" "81 81" "10 25" "512 512" "80 200" "18 18"; do
    set -- $lengths
    "$root/build/release/src/reelwright-cli" write --quiet --date 2024-01-05 --lrecl "$1" --blksize "$2" \
        --output "$out/corpus/seed-$1-$2.tap" "$seed/src" 2>/dev/null || true
done

echo "Fuzzing for $seconds s ..."
"$out/fuzz/tape_fuzzer" "$out/corpus" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 \
    -artifact_prefix="$out/crashes/" -print_final_stats=1
