# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (the -posix
# ones: their libstdc++ has std::thread and std::mutex), run under wine.
#
#   cmake -S . -B build-win-x86_64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
set(SORVAN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
