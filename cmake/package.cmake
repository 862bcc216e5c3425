# What `cmake --install` puts beside the library and its headers so that
# other programs can build against it: a pkg-config file (varlune.pc) and a
# CMake package (find_package(varlune) -> varlune::varlune). Both locate the
# installation from where they are installed, so that an install under
# another prefix (cmake --install build --prefix DIR) works as it stands.
include(CMakePackageConfigHelpers)

set(VARLUNE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/varlune)
set(VARLUNE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT varlune-targets NAMESPACE varlune:: FILE varluneTargets.cmake
        DESTINATION ${VARLUNE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/varluneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/varluneConfig.cmake INSTALL_DESTINATION ${VARLUNE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/varluneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/varluneConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/varluneConfigVersion.cmake
        DESTINATION ${VARLUNE_CMAKE_DIR})

# pkg-config: the prefix relative to the file's own folder (${pcfiledir}),
# unless a directory was configured as an absolute path.
if(IS_ABSOLUTE "${VARLUNE_PKGCONFIG_DIR}")
  set(VARLUNE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/${VARLUNE_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(VARLUNE_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VARLUNE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VARLUNE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/varlune.pc.in ${CMAKE_CURRENT_BINARY_DIR}/varlune.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/varlune.pc DESTINATION ${VARLUNE_PKGCONFIG_DIR})
