# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# thread model, which std::thread needs with GCC 12). The programs are
# linked statically: they need no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(REELWRIGHT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${REELWRIGHT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${REELWRIGHT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${REELWRIGHT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${REELWRIGHT_MINGW_PREFIX})
# The decompression libraries scripts/windows-libs.sh builds from Debian's
# sources (libbz2, liblzma, libzstd), when given.
if(REELWRIGHT_WINDOWS_LIBS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${REELWRIGHT_WINDOWS_LIBS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# zlib (libz-mingw-w64-dev) linked in, like everything else.
set(ZLIB_USE_STATIC_LIBS ON)

# Tests run under Wine when it is there.
find_program(REELWRIGHT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(REELWRIGHT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REELWRIGHT_WINE})
endif()
