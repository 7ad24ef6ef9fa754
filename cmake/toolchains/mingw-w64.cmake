# What both mingw-w64 toolchain files share; SORVAN_MINGW_TRIPLE names the
# target (x86_64-w64-mingw32 or i686-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${SORVAN_MINGW_TRIPLE})
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(CMAKE_C_COMPILER ${SORVAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SORVAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SORVAN_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw root only, never from the host's
# /usr/include or /usr/lib; programs (pkg-config, help2man, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SORVAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise answer with the host's packages (libiscsi).
set(ENV{PKG_CONFIG_LIBDIR} /usr/${SORVAN_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Programs built here run under wine (tests, build-time generators).
find_program(SORVAN_WINE wine)
if(SORVAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SORVAN_WINE})
endif()

# The mingw runtime DLLs that the programs and libraries load (shipped beside
# them in the packages; found through WINEPATH when run from the build tree).
file(GLOB SORVAN_MINGW_RUNTIME_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${SORVAN_MINGW_TRIPLE}/*-posix)
list(APPEND SORVAN_MINGW_RUNTIME_DIRS /usr/${SORVAN_MINGW_TRIPLE}/lib)
