#!/usr/bin/env bash
# Takes the README's pictures of the window, under Xvfb with a window
# manager, in a made-up home folder: one mid-run at the default size with the
# progress showing, one maximised after the run, the tape it wrote opened in
# the tape contents window, and one at twice the device-pixel ratio.
#   ./scripts/screenshot.sh [DIR]      (default: docs/)
#
# As root the pictures are taken in a private mount namespace, in a root of
# the system's usual folders only (bin, dev, etc, home, lib, proc, run, sys,
# tmp, usr, var) with an empty /home and /tmp, so the tree shows nothing of
# this machine but the made-up user's files; as another user the made-up
# home lies in a temporary folder of this machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
outdir="$(realpath -m "${1:-$root/docs}")"
export LC_ALL=C

if [ -z "${REELWRIGHT_SHOT_INSIDE:-}" ]; then
    "$root/scripts/setup.sh"
    "$root/scripts/setup.sh" --screenshots
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build/release" -j"$(nproc)" >/dev/null
    mkdir -p "$outdir"
    if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1; then
        exec unshare --mount --propagation private env REELWRIGHT_SHOT_INSIDE=private "$0" "$outdir"
    fi
    export REELWRIGHT_SHOT_INSIDE=shared
fi

if [ "$REELWRIGHT_SHOT_INSIDE" = private ]; then
    # A clean root: the usual folders of the system bound in, nothing else.
    newroot="$(mktemp -d)"
    mount -t tmpfs -o size=6g tmpfs "$newroot"
    for entry in bin sbin lib lib32 lib64 libx32; do
        [ -L "/$entry" ] && cp -P "/$entry" "$newroot/$entry"
    done
    for folder in dev etc proc run sys usr var; do
        mkdir "$newroot/$folder"
        mount --rbind "/$folder" "$newroot/$folder"
    done
    mkdir -m 1777 "$newroot/tmp"
    mkdir "$newroot/home" "$newroot/tmp/out" "$newroot/tmp/program"
    mount --bind "$outdir" "$newroot/tmp/out"
    cp "$root/build/release/src/reelwright" "$newroot/tmp/program/reelwright"
    cp "$0" "$newroot/tmp/program/screenshot.sh"
    exec chroot "$newroot" env REELWRIGHT_SHOT_INSIDE=clean REELWRIGHT_PROGRAM=/tmp/program/reelwright \
        bash /tmp/program/screenshot.sh /tmp/out
fi

program="${REELWRIGHT_PROGRAM:-$root/build/release/src/reelwright}"
if [ "$REELWRIGHT_SHOT_INSIDE" = clean ]; then
    home=/home/ada
else
    echo "note: not root; the tree will show this machine's temporary folder" >&2
    home="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-shot-XXXXXX")/ada"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-shot-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The made-up user's files: Kermit sources and a disk image big enough for a
# run of a few seconds (sparse: it takes no room).
mkdir -p "$home/projects/kermit/src" "$home/disks" "$home/tapes" "$home/Documents"
for name in ckcmai.c ckcfns.c ckufio.c ckuusr.c makefile; do
    head -c $((RANDOM * 4 + 500)) /dev/urandom | base64 >"$home/projects/kermit/src/$name"
done
printf 'Kermit sources for RSX-11M\n' >"$home/projects/kermit/README.TXT"
truncate -s 3G "$home/disks/rsx11m-system.dsk"

# The program keeps its settings beside itself: a copy of it with a prepared
# settings file shows a filled-in window at the first-start size.
mkdir -p "$work/bin"
cp "$program" "$work/bin/reelwright"
cat >"$work/bin/reelwright.ini" <<INI
[FileList]
File0=$home/projects/kermit/*.*
File1=$home/disks/*.*
Ext0=.*
[TapeInfo]
Destination=$home/tapes/kermit.tap
VolSer=KERMIT
Owner=RSXUSER
LRecl=512
BlkSize=8192
INI

shoot() {  # screen size, scale factor, pictures to take
    local screen="$1" scale="$2"
    shift 2
    HOME="$home" QT_SCALE_FACTOR="$scale" xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
        set -e
        openbox >/dev/null 2>&1 &
        sleep 1
        "$1/bin/reelwright" &
        app=$!
        for _ in $(seq 50); do
            window=$(xdotool search --name "SimH Reelwright" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
            sleep 0.2
        done
        sleep 1.5
        scale=$2
        programs=$1
        shift 2
        # Start (at its place in the window opened 1263 wide, where the
        # buttons stand right of their designed place by all the width
        # gained, in device pixels).
        xdotool mousemove --window "$window" $(((530 + 1263 - 756) * scale)) $((231 * scale)) click 1
        for picture in "$@"; do
            case "$picture" in
                running:*) sleep 1.2; import -window "$window" "${picture#running:}" ;;
                maximised:*)
                    sleep 6
                    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
                    sleep 1.5
                    import -window "$window" "${picture#maximised:}" ;;
                done:*) sleep 6; import -window "$window" "${picture#done:}" ;;
                contents:*)
                    # The window closed, which ends the tape; then the tape
                    # opened as "Open with" opens it.
                    wmctrl -i -c "$window"
                    sleep 2
                    "$programs/bin/reelwright" "$HOME/tapes/kermit.tap" &
                    for _ in $(seq 50); do
                        contents=$(xdotool search --name "Tape contents" 2>/dev/null | head -n 1) &&
                            [ -n "$contents" ] && break
                        sleep 0.2
                    done
                    sleep 2
                    import -window "$contents" "${picture#contents:}"
                    kill %2 2>/dev/null || true ;;
            esac
        done
        kill "$app" 2>/dev/null || true
    ' _ "$work" "$scale" "$@"
    rm -f "$home/tapes/kermit.tap"
}

shoot 1280x1024 1 "running:$outdir/screenshot.png" "maximised:$outdir/screenshot-maximised.png" \
    "contents:$outdir/screenshot-contents.png"
shoot 2560x1800 2 "done:$outdir/screenshot-2x.png"
echo "Saved screenshot.png, screenshot-maximised.png, screenshot-contents.png and screenshot-2x.png"
