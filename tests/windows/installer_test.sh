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

"$wine" "$setup" /S /AllUsers || fail "the installer ended with status $?"
for file in reelwright.exe reelwright-cli.exe uninstall.exe LICENSE.txt README.md; do
    [ -f "$folder/$file" ] || fail "$file is not in $folder"
done
[ -f "$menu" ] || fail "no Start-menu shortcut"
"$wine" "$folder/reelwright-cli.exe" --version | grep -q '^reelwright-cli ' || fail "the installed reelwright-cli does not run"

# The uninstaller copies itself away and returns at once; wait for it.
"$wine" "$folder/uninstall.exe" /S /AllUsers || fail "the uninstaller ended with status $?"
for _ in $(seq 1 100); do
    [ -e "$folder" ] || break
    sleep 0.2
done
[ ! -e "$folder" ] || fail "$folder is still there after the uninstall: $(ls "$folder")"
[ ! -e "$menu" ] || fail "the Start-menu shortcut is still there"
echo "ok   the installer installs both programs silently into Program Files and uninstalls them"
