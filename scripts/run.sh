#!/usr/bin/env bash
# Builds Reelwright (installing what is missing) and runs it.
#   ./scripts/run.sh                  opens the window
#   ./scripts/run.sh write ARGS...    runs reelwright-cli write with ARGS, e.g.
#   ./scripts/run.sh write --output disk.tap --volser DISK01 ~/src
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" >/dev/null

if [ "$#" -gt 0 ]; then
    exec "$root/build/release/src/reelwright-cli" "$@"
fi
exec "$root/build/release/src/reelwright"
