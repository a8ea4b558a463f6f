# Install rules: the libraries, the public headers, a CMake package (find_package(Ravelin)) and a
# pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS platform_component ravelin EXPORT RavelinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/component/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform/component
  FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/cipher/include/ravelin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT RavelinTargets NAMESPACE Ravelin:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ravelin)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RavelinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RavelinConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ravelin)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RavelinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RavelinConfig.cmake ${PROJECT_BINARY_DIR}/RavelinConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Ravelin)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ravelin.pc.in ${PROJECT_BINARY_DIR}/ravelin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravelin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
