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

# The GoogleTest suites: much of their compile time is the inline
# functions of GoogleTest, the standard library and the suites' own
# headers, generated again in every unit. Each suite is built as a unity
# build: its units compiled SORVAN_UNITY_BATCH at a time as one translation
# unit. A unit that cannot share a translation unit with the others of its
# suite (it defines a name at namespace scope, in an unnamed namespace too,
# that another unit of the suite also defines) is named in
# sorvan_units_apart below, by its path under tests/; a suite whose units
# mostly cannot, in sorvan_suites_apart.
option(SORVAN_UNITY_TESTS "Build each test suite as a unity build" ON)
# The whole check's RelWithDebInfo build also compiles the suites with line
# tables only (-g1): a failure's stack still names every file and line,
# and the full debugging information of the suites, which nobody reads
# there, costs a quarter of their compile time. The library, the tool and
# the benchmarks keep -g.
option(SORVAN_LEAN_SUITES "Compile the test suites with line tables only (-g1)" OFF)
set(SORVAN_UNITY_BATCH 8 CACHE STRING "Test units per unity translation unit")
set(sorvan_suites_apart emulator_tests recording_cli_tests grabbing_cli_tests)
set(sorvan_units_apart
  cli/CliConventionsTest.cpp cli/CliFailureMessagesTest.cpp
  device/RecordedCdTocTest.cpp device/VirtualRecorderTest.cpp
  mastering/ElToritoTest.cpp mastering/RockRidgeTest.cpp mastering/UniqueIdentifiersTest.cpp
  recording/SessionFanOutBurnTest.cpp
  scsi/FormatUnitParameterListTest.cpp
  videocd/DataTrackPatchTest.cpp videocd/DataTrackTemplateLookupTest.cpp videocd/GeneratedTemplateReadersTest.cpp)

# The GoogleTest executables under DIR (a folder of tests/), which link
# GoogleTest (or the driver's 32-bit build of it) and add no compile options of their own (those of their folder
# only), into OUT.
function(sorvan_collect_suites dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_property(dir_options DIRECTORY ${dir} PROPERTY COMPILE_OPTIONS)
    if(type STREQUAL "EXECUTABLE" AND ("GTest::gtest_main" IN_LIST libs OR "GTest::gtest" IN_LIST libs
       OR "qvxbus_gtest32" IN_LIST libs)
       AND "${options}" STREQUAL "${dir_options}")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    sorvan_collect_suites(${subdir} sub)
    list(APPEND found ${sub})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once by tests/CMakeLists.txt (DIR) after every folder of tests is
# added.
function(sorvan_speed_up_suites dir)
  sorvan_collect_suites(${dir} suites)
  if(SORVAN_LEAN_SUITES)
    foreach(suite IN LISTS suites)
      target_compile_options(${suite} PRIVATE -g1)
    endforeach()
  endif()
  list(REMOVE_ITEM suites ${sorvan_suites_apart})
  if(NOT SORVAN_UNITY_TESTS)
    return()
  endif()
  foreach(suite IN LISTS suites)
    set_target_properties(${suite} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SORVAN_UNITY_BATCH})
  endforeach()
  foreach(unit IN LISTS sorvan_units_apart)
    get_filename_component(unit_dir ${dir}/${unit} DIRECTORY)
    set_source_files_properties(${dir}/${unit} DIRECTORY ${unit_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
