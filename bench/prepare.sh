# Sourced by the benchmark scripts: installs what they need (GNU time for
# the peak memory), builds the release programs and makes a work folder.
# Sets: cli (the reelwright-cli to time), work (removed on exit).
"$root/scripts/setup.sh"
if [ ! -x /usr/bin/time ]; then  # GNU time reports the peak memory
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq time >&2
fi
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" >/dev/null
cli="$root/build/release/src/reelwright-cli"

work="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
