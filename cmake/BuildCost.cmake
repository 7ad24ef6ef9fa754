# What keeps the builds of the whole check (scripts/test.sh) cheap, in one
# place: the build of each stage compiles only what that stage runs, and
# compiles it no harder than the stage needs.
#
# Included by the top-level CMakeLists.txt once the options are known.

# The sanitizer builds: -O1 and line tables only. Both sanitizers report
# every fault with its file, line and stack at -O1 -g1 (the level their
# documentation recommends), and -O2 -g doubles the cost of compiling.
# Only the default RelWithDebInfo flags are lowered: flags given on the
# command line stay as they are.
if(SORVAN_SANITIZE)
  foreach(lang C CXX)
    if(CMAKE_${lang}_FLAGS_RELWITHDEBINFO STREQUAL "-O2 -g -DNDEBUG")
      set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # At -O1 the instrumented code also misleads GCC's object-size and
    # value-range checks: std::vector::resize is reported as writing 2^64
    # bytes, a counter bounded by its loop as printing 11 digits. The plain
    # build keeps these warnings, and fails on them.
    add_compile_options(-Wno-stringop-overflow -Wno-array-bounds -Wno-format-truncation)
  endif()
endif()
