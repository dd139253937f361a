#!/usr/bin/env bash
# Builds the decompression libraries Debian has no MinGW-w64 packages of
# (libbz2, liblzma, libzstd) for 64-bit Windows, from Debian's own source
# packages at pinned versions, as static libraries under
#   build/windows-libs/prefix/{include,lib}
# which scripts/windows.sh hands to the Windows build. Kept there once
# built: a second run with the same versions does nothing. Adds Debian's
# deb-src entries to APT when they are missing (the same archive as the
# binary packages). Non-interactive.
#   windows-libs.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="$root/build/windows-libs"
prefix="$base/prefix"
# Pinned: the versions of Debian 12 (bookworm).
sources=("bzip2=1.0.8-5" "xz-utils=5.4.1-1+deb12u1" "libzstd=1.5.4+dfsg2-5")
stamp="$prefix/.built-$(printf '%s_' "${sources[@]}" | tr -c 'A-Za-z0-9._-' '_')"
if [ -f "$stamp" ]; then
    exit 0
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# Source packages come from the archive the binary ones do.
if ! apt-cache showsrc bzip2 2>/dev/null | grep -q '^Version: 1.0.8-5$'; then
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/reelwright-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    "${sudo_cmd[@]}" apt-get update -qq >&2
fi
if ! command -v dpkg-source >/dev/null; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq dpkg-dev >&2
fi

cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
work="$base/src"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib"
(cd "$work" && apt-get source -qq --download-only "${sources[@]}" >&2 &&
    for dsc in ./*.dsc; do dpkg-source -q -x "$dsc" >/dev/null; done)

# libbz2: its library sources, compiled as its Makefile does.
(cd "$work"/bzip2-1.0.8 &&
    for unit in blocksort huffman crctable randtable compress decompress bzlib; do
        "$cc" -O2 -D_FILE_OFFSET_BITS=64 -c "$unit.c" -o "$unit.o"
    done &&
    "$ar" rcs "$prefix/lib/libbz2.a" ./*.o && cp bzlib.h "$prefix/include/")

# liblzma: through its own CMake build, the library alone.
if ! { cmake -S "$work"/xz-utils-5.4.1 -B "$work/xz-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF &&
    cmake --build "$work/xz-build" --target liblzma -j"$(nproc)"; } >"$base/xz-build.log" 2>&1; then
    cat "$base/xz-build.log" >&2
    exit 1
fi
cp "$work/xz-build/liblzma.a" "$prefix/lib/"
cp -r "$work"/xz-utils-5.4.1/src/liblzma/api/lzma.h "$work"/xz-utils-5.4.1/src/liblzma/api/lzma "$prefix/include/"

# libzstd: its common, compression and decompression sources (no assembly,
# no threads), as its Makefile builds the static library.
(cd "$work"/libzstd-1.5.4+dfsg2/lib &&
    for unit in common/*.c compress/*.c decompress/*.c; do
        "$cc" -O2 -DZSTD_DISABLE_ASM -c "$unit" -o "${unit//\//_}.o"
    done &&
    "$ar" rcs "$prefix/lib/libzstd.a" ./*.o && cp zstd.h zstd_errors.h "$prefix/include/")

rm -rf "$work"
touch "$stamp"
