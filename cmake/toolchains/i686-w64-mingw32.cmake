# Cross build for 32-bit Windows with Debian's mingw-w64 compilers (the -posix
# ones: their libstdc++ has std::thread and std::mutex), run under wine.
#
#   cmake -S . -B build-win-i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
set(SORVAN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# SSE2 (every x86 processor Windows 8 and later run on): the sector coder's
# vector code needs it.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
