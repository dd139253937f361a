#!/usr/bin/env bash
# The installer under Wine: a silent install for every user puts both
# programs, the uninstaller and the Start-menu shortcut in place; a silent
# uninstall takes them away again.
#   installer_test.sh SETUP_EXE WINE
set -euo pipefail
setup="$1"
wine="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Where Wine keeps drive C: and the folders the installer uses.
drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Reelwright"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Reelwright.lnk"

# Another program's .tap files, there before.
"$wine" reg add 'HKLM\Software\Classes\.tap' /ve /d Spectrum.Tape /f >/dev/null 2>&1
"$wine" "$setup" /S /AllUsers || fail "the installer ended with status $?"
for file in reelwright.exe reelwright-cli.exe uninstall.exe LICENSE.txt README.md; do
    [ -f "$folder/$file" ] || fail "$file is not in $folder"
done
[ -f "$menu" ] || fail "no Start-menu shortcut"
"$wine" "$folder/reelwright-cli.exe" --version | grep -q '^reelwright-cli ' || fail "the installed reelwright-cli does not run"

# "Open with" offers Reelwright for .tap images without taking the default
# from another program: a default set before stays, and is left after.
classes='HKLM\Software\Classes'
query() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
query "$classes\.tap\OpenWithProgids" /v Reelwright.TapeImage | grep -q Reelwright.TapeImage ||
    fail "no Open with entry for .tap"
query "$classes\Reelwright.TapeImage\shell\open\command" /ve | grep -q 'reelwright.exe" "%1"' ||
    fail "the Open with entry does not start reelwright.exe with the file"
query "$classes\Applications\reelwright.exe\SupportedTypes" /v .tap | grep -q '\.tap' ||
    fail "reelwright.exe does not say it takes .tap files"
query "$classes\.tap" /ve | grep -q 'Spectrum.Tape' || fail "the default program of .tap was changed"

# The uninstaller copies itself away and returns at once; wait for it.
"$wine" "$folder/uninstall.exe" /S /AllUsers || fail "the uninstaller ended with status $?"
for _ in $(seq 1 100); do
    [ -e "$folder" ] || break
    sleep 0.2
done
[ ! -e "$folder" ] || fail "$folder is still there after the uninstall: $(ls "$folder")"
[ ! -e "$menu" ] || fail "the Start-menu shortcut is still there"
if query "$classes\.tap\OpenWithProgids" /v Reelwright.TapeImage | grep -q Reelwright.TapeImage; then
    fail "the Open with entry is still there"
fi
query "$classes\.tap" /ve | grep -q 'Spectrum.Tape' || fail "the uninstall took the other program's .tap away"
"$wine" reg delete 'HKLM\Software\Classes\.tap' /f >/dev/null 2>&1 || true
echo "ok   the installer installs both programs silently into Program Files, offers them in Open with for .tap"
echo "     without taking the default, and uninstalls them"
