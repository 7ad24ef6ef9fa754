# libsorvan.so: the flat C interface, assembled from the area archives taken
# whole, with only the Sorvan_* functions left visible.

set(SORVAN_SOVERSION 2)
set(sorvan_areas
  sorvan_platform sorvan_core sorvan_passthrough sorvan_scsi sorvan_streams sorvan_mastering
  sorvan_device sorvan_recording sorvan_grabbing sorvan_videocd sorvan_api)

add_library(sorvan SHARED ${CMAKE_CURRENT_SOURCE_DIR}/api/sorvan.map)
add_library(Sorvan::sorvan ALIAS sorvan)
set_target_properties(sorvan PROPERTIES
  LINKER_LANGUAGE CXX
  VERSION ${PROJECT_VERSION}
  SOVERSION ${SORVAN_SOVERSION}
  CXX_VISIBILITY_PRESET hidden
  # the virtual recorder is installed beside the library
  INSTALL_RPATH "$ORIGIN"
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/api/sorvan.map)
# sorvan_api reaches every other area through its link interface; each
# archive is taken whole wherever it appears on the line (once: CMake lists an
# archive again only for a dependency cycle, and the areas have none).
target_link_libraries(sorvan PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,sorvan_api>")
string(REPLACE ";" "," sorvan_area_list "${sorvan_areas}")
set_property(TARGET sorvan PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${sorvan_area_list}")
target_link_libraries(sorvan PRIVATE sorvanvr Threads::Threads)
if(WIN32)
  # The ordinals are part of the interface: the module definition fixes them.
  # Its LIBRARY line names Sorvan.dll, which the import library records, so
  # the DLL must carry that name; the import library is Sorvan.lib.
  target_sources(sorvan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/api/sorvan.def)
  set_target_properties(sorvan PROPERTIES PREFIX "" OUTPUT_NAME Sorvan IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
  foreach(area IN LISTS sorvan_areas)
    # PUBLIC: the suites that link the archives see the exports as defined
    # here, not imported from the DLL.
    target_compile_definitions(${area} PUBLIC SORVAN_EXPORTS)
  endforeach()
else()
  target_link_options(sorvan PRIVATE
    "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/api/sorvan.map"
    "LINKER:--no-undefined")
endif()
target_include_directories(sorvan PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Installation: the library, the virtual recorder it loads, the public
# header, a pkg-config file and a CMake package (find_package(Sorvan)).
include(CMakePackageConfigHelpers)

install(TARGETS sorvan EXPORT SorvanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The recorder's headers are for code built in this tree; an installed
# libsorvan needs only its shared object.
get_target_property(vr_includes sorvanvr INTERFACE_INCLUDE_DIRECTORIES)
if(vr_includes)
  list(TRANSFORM vr_includes REPLACE "^([^$].*)$" "$<BUILD_INTERFACE:\\1>")
  set_property(TARGET sorvanvr PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${vr_includes}")
endif()
install(TARGETS sorvanvr EXPORT SorvanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/sorvan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(SORVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sorvan)
install(EXPORT SorvanTargets NAMESPACE Sorvan:: DESTINATION ${SORVAN_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SorvanConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/SorvanConfig.cmake
  INSTALL_DESTINATION ${SORVAN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/SorvanConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/SorvanConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/SorvanConfigVersion.cmake
  DESTINATION ${SORVAN_CMAKE_DIR})

# The pkg-config file finds its prefix from where it is installed, so that
# "cmake --install --prefix DIR" gives a working file.
file(RELATIVE_PATH SORVAN_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" SORVAN_PC_TO_PREFIX "${SORVAN_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/sorvan.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sorvan.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sorvan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
