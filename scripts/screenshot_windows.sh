#!/usr/bin/env bash
# Takes the README's pictures of the Windows window: reelwright.exe under
# Wine, on an Xvfb screen of 1920 x 1080 with a window manager, after a run
# of a made-up folder, at its first-start size and maximised.
#   ./scripts/screenshot_windows.sh [DIR]      (default: docs/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
outdir="$(realpath -m "${1:-$root/docs}")"
export LC_ALL=C

"$root/scripts/windows.sh" >/dev/null
need=()
for tool in xvfb-run:xvfb import:imagemagick xdotool:xdotool xauth:xauth openbox:openbox wmctrl:wmctrl; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool##*:}")
done
if [ "${#need[@]}" -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi
mkdir -p "$outdir"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
z() { printf 'Z:%s' "$1" | tr '/' '\\'; }
mkdir -p "$work/app" "$work/kermit/src" "$work/tapes"
cp "$root/build/windows/src/reelwright.exe" "$work/app/"
printf 'C-Kermit, the portable version\r\n' >"$work/kermit/README.TXT"
for name in ckcfns ckcmai ckufio ckuusr; do
    for i in $(seq 1 400); do printf '/* %s.c line %d */\n' "$name" "$i"; done >"$work/kermit/src/$name.c"
done
head -c 3000000 /dev/urandom >"$work/kermit/rsx11m-system.dsk"
cat >"$work/app/reelwright.ini" <<INI
[FormSetup]
Left=40
Top=40
Width=772
Height=582
[FileList]
File0=$(z "$work/kermit")\\*.*
Ext0=.*
[TapeInfo]
Destination=$(z "$work/tapes/kermit.tap")
VolSer=KERMIT
Owner=RSXUSER
LRecl=512
BlkSize=8192
INI

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export wine work outdir
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    set -euo pipefail
    openbox >/dev/null 2>&1 &
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$wine" "$work/app/reelwright.exe" >/dev/null 2>&1 &
    window=""
    for _ in $(seq 1 300); do
        window="$(xdotool search --name "SimH Reelwright V1.1a" 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "the window did not open" >&2; exit 1; }
    sleep 2
    # Start, at its place in the window (478, 218; 105 x 27).
    xdotool mousemove --window "$window" 530 231 click 1
    sleep 4
    import -window "$window" "$outdir/screenshot-windows.png"
    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
    sleep 2
    import -window "$window" "$outdir/screenshot-windows-maximised.png"
    wmctrl -i -c "$window"
    sleep 2
'
echo "Pictures in $outdir: screenshot-windows.png, screenshot-windows-maximised.png"
