#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, skipping what is
# already installed. Non-interactive and safe to run again.
#   setup.sh            what building and running needs
#   setup.sh --tests    also what the tests use (SimH, to read tapes back;
#                       the tools that check the Debian package)
#   setup.sh --package  what building the Debian package uses
#   setup.sh --windows  what cross-compiling for Windows and testing the
#                       result under Wine use
#   setup.sh --screenshots  what taking the README's pictures uses (a
#                       virtual screen, a window manager, the capture tools)
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev qt6-base-dev
          zlib1g-dev libbz2-dev liblzma-dev libzstd-dev)
# What building and checking the Debian package uses.
package_tools=(dpkg-dev lintian appstream bash-completion man-db shared-mime-info libglib2.0-bin)
# The MinGW-w64 cross compiler, GoogleTest's sources to build with it, Wine,
# NSIS for the installer.
windows_tools=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 nsis)
case "${1:-}" in
    --tests) packages+=(gzip bzip2 xz-utils zstd simh clang-14 libclang-rt-14-dev clang-tidy clang-format util-linux "${package_tools[@]}"
                        "${windows_tools[@]}") ;;
    --package) packages+=("${package_tools[@]}") ;;
    --windows) packages=(cmake make libcli11-dev nlohmann-json3-dev "${windows_tools[@]}") ;;
    --screenshots) packages=(xvfb imagemagick xdotool xauth openbox wmctrl) ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
