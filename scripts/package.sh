#!/usr/bin/env bash
# Builds the Debian package build/package/reelwright_VERSION_ARCH.deb
# (release build, installed under /usr) and checks it with
# scripts/package_test.sh (unpacked into a scratch root, lintian).
#   scripts/package.sh
# Install it with: sudo apt install ./build/package/reelwright_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --package
# Debian's own compiler and linker flags, hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$root/build/package" -DCMAKE_BUILD_TYPE=Release -DREELWRIGHT_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$root/build/package" -j"$(nproc)"
(cd "$root/build/package" && cpack -G DEB >/dev/null)
deb="$(ls "$root"/build/package/reelwright_*.deb)"
"$root/scripts/package_test.sh" "$deb"
echo "$deb"
