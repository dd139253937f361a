#!/usr/bin/env bash
# Checks a built Debian package from the outside: unpacks it into a scratch
# root (dpkg -x; nothing is installed on this machine), runs the installed
# reelwright-cli (--version, a small write and verify), renders the manual
# pages, asks the bash completion for subcommands and options, validates the
# AppStream file and runs lintian (no errors or warnings allowed).
#
#   scripts/package_test.sh PATH/TO/reelwright_VERSION_ARCH.deb
set -euo pipefail
deb="$(realpath "$1")"
root="$(cd "$(dirname "$0")/.." && pwd)"
version="$(sed -n 's/^project(reelwright VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

work="$(mktemp -d "${TMPDIR:-/tmp}/reelwright-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

dpkg-deb -x "$deb" "$work/root"
cli="$work/root/usr/bin/reelwright-cli"
[ -x "$cli" ] || fail "no /usr/bin/reelwright-cli in the package"
[ -x "$work/root/usr/bin/reelwright" ] || fail "no /usr/bin/reelwright in the package"
[ "$("$cli" --version)" = "reelwright-cli $version" ] || fail "reelwright-cli --version says '$("$cli" --version)'"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the package does not depend on the Qt 6 libraries"
echo "ok   installed reelwright-cli $version"

mkdir -p "$work/src"
printf 'hello\nworld\n' >"$work/src/hello.txt"  # a host text file: it comes back byte for byte
head -c 1000 /dev/urandom >"$work/src/data.bin"
"$cli" write --quiet --guest rt11 --date 2024-01-05 --output "$work/t.tap" "$work/src"
"$cli" verify --guest rt11 "$work/t.tap" | grep -q '^OK: volume' || fail "the installed program's tape does not verify"
"$cli" extract "$work/t.tap" "$work/back" >/dev/null
cmp -s "$work/src/hello.txt" "$work/back/HELLO.TXT" || fail "the text file did not come back"
echo "ok   write, verify and extract with the installed program"

for page in reelwright-cli reelwright; do
    file="$work/root/usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || fail "no manual page $page(1)"
    text="$(MANWIDTH=80 man -l "$file" 2>&1)"
    grep -q "^NAME" <<<"$text" || fail "man $page renders no NAME section"
done
MANWIDTH=80 man -l "$work/root/usr/share/man/man1/reelwright-cli.1.gz" | grep -q 'EXIT STATUS' ||
    fail "reelwright-cli(1) has no EXIT STATUS"
echo "ok   manual pages reelwright-cli(1) and reelwright(1)"

completion="$work/root/usr/share/bash-completion/completions/reelwright-cli"
[ -f "$completion" ] || fail "no bash completion"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    complete_words() { # the words typed, the last one being completed
        bash -c '
            source /usr/share/bash-completion/bash_completion
            source "$1"
            shift
            COMP_WORDS=("$@")
            COMP_CWORD=$(($# - 1))
            COMP_LINE="$*"
            COMP_POINT=${#COMP_LINE}
            _reelwright_cli reelwright-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            echo "${COMPREPLY[*]}"' _ "$completion" "$@"
    }
    [ "$(complete_words reelwright-cli w)" = "write" ] || fail "completion of 'w': '$(complete_words reelwright-cli w)'"
    [ "$(complete_words reelwright-cli write --gu)" = "--guest" ] || fail "completion of 'write --gu'"
    [ "$(complete_words reelwright-cli write --guest r)" = "rsx rsts rt11" ] || fail "completion of '--guest r'"
    [ "$(complete_words reelwright-cli extract --f)" = "--file --force --framing" ] || fail "completion of 'extract --f'"
    [ "$(complete_words reelwright-cli list --framing "")" = "simh e11 tpc aws het p7b" ] || fail "completion of 'list --framing'"
    echo "ok   bash completion of subcommands, options and guests"
else
    echo "skip bash completion (bash-completion is not installed)"
fi

# The desktop knows a labelled tape by its VOL1 label, whatever its name,
# and leaves other .tap files alone; the program takes it as its argument.
grep -q '^MimeType=application/x-simh-tape;$' "$work/root/usr/share/applications/reelwright.desktop" ||
    fail "the desktop entry does not take SimH tapes"
grep -q '^Exec=reelwright %f$' "$work/root/usr/share/applications/reelwright.desktop" ||
    fail "the desktop entry does not pass the file to the program"
if command -v update-mime-database >/dev/null && command -v gio >/dev/null; then
    cp -r "$work/root/usr/share/mime" "$work/mime-db"
    mkdir -p "$work/xdg" && mv "$work/mime-db" "$work/xdg/mime"
    update-mime-database "$work/xdg/mime" >/dev/null 2>&1
    printf 'ZX Spectrum tape, no label' >"$work/spectrum.tap"
    cp "$work/t.tap" "$work/labelled.dat"
    type_of() { XDG_DATA_DIRS="$work/xdg:/usr/share" gio info -a standard::content-type "$1" 2>/dev/null |
        sed -n 's/.*standard::content-type: //p'; }
    [ "$(type_of "$work/t.tap")" = application/x-simh-tape ] || fail "a labelled tape is $(type_of "$work/t.tap")"
    [ "$(type_of "$work/labelled.dat")" = application/x-simh-tape ] || fail "a labelled tape not named .tap is missed"
    [ "$(type_of "$work/spectrum.tap")" != application/x-simh-tape ] || fail "another .tap file is claimed"
    echo "ok   MIME type: labelled tapes known by their VOL1 label, other .tap files left alone"
else
    echo "skip MIME type (shared-mime-info or gio is not installed)"
fi

appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.reelwright.Reelwright.metainfo.xml" >/dev/null ||
    fail "the AppStream metadata does not validate"
echo "ok   AppStream metadata validates"

if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' || true
    lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
    echo "ok   lintian: no errors or warnings"
else
    echo "skip lintian (not installed)"
fi
echo "The package $(basename "$deb") passed"
