# The Windows build (a mingw-w64 cross build, cmake/toolchains/): what it
# needs besides the toolchain file.
#
# - Programs built here run under wine through build/wine-run, which keeps
#   the wine prefix inside the build folder (build/wine) and finds the mingw
#   runtime and the build's own DLLs through WINEPATH. One wine server per
#   prefix serves every program: scripts/test.sh starts it persistent
#   (wineserver -p) and stops it (wineserver -k) at the end.
# - CLI11 (headers only) and GoogleTest come from Debian's packages: CLI11's
#   headers are copied into the build so that the host's /usr/include never
#   appears on a cross compile line; GoogleTest is built from its source
#   package.

set(SORVAN_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine)
set(sorvan_wine_path ${SORVAN_MINGW_RUNTIME_DIRS}
  ${PROJECT_BINARY_DIR}/library ${PROJECT_BINARY_DIR}/emulator)
set(sorvan_winepath "")
foreach(dir IN LISTS sorvan_wine_path)
  string(APPEND sorvan_winepath "Z:${dir};")
endforeach()
string(REPLACE "/" "\\" sorvan_winepath "${sorvan_winepath}")
find_program(SORVAN_WINE_PROGRAM NAMES wine wine64)
set(SORVAN_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
file(WRITE ${SORVAN_WINE_RUN} "#!/bin/sh
# Runs a program of this build under wine with the build's own prefix.
export WINEPREFIX='${SORVAN_WINE_PREFIX}'
export WINEDEBUG=\"\${WINEDEBUG:--all}\"
export WINEDLLOVERRIDES=\"\${WINEDLLOVERRIDES:-mscoree,mshtml=}\"
# The prefix is made once, by the first program to run (wine cannot make it
# with the mingw runtime folders on its path); the mark is this script's
# own, since a persistent wine server writes the registry files late.
if [ ! -f \"\$WINEPREFIX/.sorvan-ready\" ]; then
  mkdir -p \"\$WINEPREFIX\"
  flock \"\$WINEPREFIX.lock\" sh -c '[ -f \"\$WINEPREFIX/.sorvan-ready\" ] || { ${SORVAN_WINE_PROGRAM} wineboot --init </dev/null >/dev/null 2>&1 && touch \"\$WINEPREFIX/.sorvan-ready\"; }'
fi
export WINEPATH='${sorvan_winepath}'
exec '${SORVAN_WINE_PROGRAM}' \"$@\"
")
file(CHMOD ${SORVAN_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SORVAN_WINE_RUN})

if(EXISTS /usr/include/CLI/CLI.hpp)
  file(COPY /usr/include/CLI DESTINATION ${PROJECT_BINARY_DIR}/cross-include)
  file(WRITE ${PROJECT_BINARY_DIR}/cross-cmake/CLI11Config.cmake "
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/cross-include)
endif()
")
  set(CLI11_DIR ${PROJECT_BINARY_DIR}/cross-cmake CACHE PATH "CLI11's package for the Windows build" FORCE)
endif()

# 64-bit file offsets everywhere (DVD disc files pass 2 GiB); Windows XP
# and later calls; no min/max macros.
add_compile_definitions(_FILE_OFFSET_BITS=64 _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
# gtest_discover_tests lists a suite when its tests run, under wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GoogleTest from Debian's source package (googletest), built for Windows.
if(SORVAN_BUILD_TESTS AND NOT TARGET GTest::gtest_main)
  set(SORVAN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows tests")
  if(NOT EXISTS ${SORVAN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "the Windows tests need GoogleTest's sources in ${SORVAN_GOOGLETEST_SOURCE} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SORVAN_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(GTest_FOUND TRUE)
endif()
find_package(Threads REQUIRED)
