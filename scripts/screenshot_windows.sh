#!/usr/bin/env bash
# Takes the README's pictures of the Windows window: reelwright.exe under
# Wine, on an Xvfb screen of 1920 x 1080 with a window manager, after a run
# of a made-up folder: at the designed size (756 x 543 with its frame) and
# maximised.
#   ./scripts/screenshot_windows.sh [DIR]      (default: docs/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
outdir="$(realpath -m "${1:-$root/docs}")"
export LC_ALL=C

"$root/scripts/windows.sh" >/dev/null
"$root/scripts/setup.sh" --screenshots
mkdir -p "$outdir"

work="$(mktemp -d)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
cleanup() {
    for prefix in "$work"/prefix*; do
        [ -d "$prefix" ] && WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    done
    sleep 1
    rm -rf "$work"
}
trap cleanup EXIT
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
Width=756
Height=543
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

export WINEDEBUG=-all
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export wine work outdir

# shoot PREFIX DPI NAME...: the pictures at DPI dots per inch (96: 100 %).
shoot() {
    export WINEPREFIX="$1" dpi="$2" name="$3" maximised="${4:-}" contents="${5:-}"
    xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    set -euo pipefail
    openbox >/dev/null 2>&1 &
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    "$(command -v wineserver || echo /usr/lib/wine/wineserver64)" -k || true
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
    xdotool mousemove --window "$window" $((530 * dpi / 96)) $((231 * dpi / 96)) click 1
    # The mouse rests where no control shows a hint.
    xdotool mousemove --window "$window" $((700 * dpi / 96)) $((500 * dpi / 96))
    sleep 4
    import -window "$window" "$outdir/$name"
    if [ -n "$maximised" ]; then
        wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
        xdotool mousemove 1800 150
        sleep 2
        import -window "$window" "$outdir/$maximised"
    fi
    wmctrl -i -c "$window"
    sleep 2
    if [ -n "$contents" ]; then
        # The tape just written (ended when the window closed), opened as
        # Explorer'"'"'s "Open with" opens it.
        "$wine" "$work/app/reelwright.exe" "$(printf "Z:%s" "$work/tapes/kermit.tap" | tr "/" "\\\\")" >/dev/null 2>&1 &
        shown=""
        for _ in $(seq 1 300); do
            shown="$(xdotool search --name "Tape contents" 2>/dev/null | head -n 1 || true)"
            [ -n "$shown" ] && break
            sleep 0.2
        done
        [ -n "$shown" ] || { echo "the tape contents window did not open" >&2; exit 1; }
        sleep 3
        import -window "$shown" "$outdir/$contents"
        wmctrl -i -c "$shown"
        "$(command -v wineserver || echo /usr/lib/wine/wineserver64)" -k || true
    fi
'
}
shoot "$work/prefix" 96 screenshot-windows.png screenshot-windows-maximised.png screenshot-windows-contents.png
# At 150 %: the places and the font scale with the screen.
sed -i "s/^Width=.*/Width=1134/; s/^Height=.*/Height=815/" "$work/app/reelwright.ini"
rm -f "$work/tapes/kermit.tap"
shoot "$work/prefix-150" 144 screenshot-windows-150.png
echo "Pictures in $outdir: screenshot-windows.png, screenshot-windows-maximised.png, screenshot-windows-contents.png,"
echo "screenshot-windows-150.png"
