#!/usr/bin/env bash
# Starts the window under Xvfb with a small fixture, presses Start and saves
# a picture of the window.
#   ./scripts/screenshot.sh [OUTPUT.png]      (default: docs/screenshot.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="$(realpath -m "${1:-$root/docs/screenshot.png}")"

"$root/scripts/setup.sh"
need=()
for tool in xvfb-run:xvfb import:imagemagick xdotool:xdotool xauth:xauth; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool##*:}")
done
if [ "${#need[@]}" -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-shot-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home/projects/kermit/src" "$work/home/tapes"
for name in ckcmai.c ckcfns.c ckufio.c makefile; do
    head -c $((RANDOM * 4 + 500)) /dev/urandom | base64 >"$work/home/projects/kermit/src/$name"
done
printf 'Kermit sources for RSX-11M\n' >"$work/home/projects/kermit/README.TXT"
# The program keeps its settings beside itself: a copy of it with a
# prepared settings file shows a filled-in window.
cp "$root/build/release/src/reelwright" "$work/bin/reelwright"
cat >"$work/bin/reelwright.ini" <<INI
[FormSetup]
Top=0
Left=0
Height=543
Width=756
[FileList]
File0=$work/home/projects/kermit/*.*
Ext0=.C
Ext1=.TXT
Ext2=
[TapeInfo]
Destination=$work/home/tapes/kermit.tap
VolSer=KERMIT
Owner=RSXUSER
LRecl=512
BlkSize=8192
INI

HOME="$work/home" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1/bin/reelwright" &
    app=$!
    for _ in $(seq 50); do
        window=$(xdotool search --name "SimH Reelwright" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        sleep 0.2
    done
    sleep 1
    xdotool mousemove --window "$window" 530 231 click 1   # Start
    sleep 1
    import -window "$window" "$2"
    kill "$app"
' _ "$work" "$output"
echo "Saved $output"
