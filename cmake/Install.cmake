# What `cmake --install` puts where, and the surface a host builds against: one CMake package
# and one pkg-config file for each library a host may use (Ravelin, Skiffline, Brevant). Hosts
# link only the component layer and create every class by identifier, so each package is an
# interface target over the component layer with its own headers.
#
# Install components, for `cmake --install --component`: runtime (the shared libraries),
# development (headers, link names, CMake packages, pkg-config files), tools and demo (set as
# the default component of their folders in the top-level CMakeLists.txt), python. The Debian
# packages (debian/) split the same files finer: one package per library.
include(CMakePackageConfigHelpers)

# Headers live under one folder named after the suite and its major version, so that nothing
# lands in a generic top-level folder such as include/platform.
set(RAVELIN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ravelin-${PROJECT_VERSION_MAJOR})
set(RAVELIN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake)
set(generated_include ${PROJECT_BINARY_DIR}/include)

# The file name each library is loaded by (its soname), for the hosts that serve it without a
# registration entry. The soname, not the link name: the link name belongs to the development
# package, and a host must run with the runtime package alone.
function(ravelin_library_header target namespace header)
  file(GENERATE OUTPUT ${generated_include}/${header} CONTENT
"#pragma once

#include <string_view>

// Written by the build.
namespace ${namespace} {
// The file name the library is installed under beside the component layer's own (its soname),
// which useInstalledLibrary() serves it by.
inline constexpr std::string_view kLibraryFileName = \"$<TARGET_SONAME_FILE_NAME:${target}>\";
// The suite's version the library belongs to.
inline constexpr char kVersion[] = \"${PROJECT_VERSION}\";
}  // namespace ${namespace}
")
endfunction()


# The component layer: the one library every host links, exported by the Ravelin package.
target_compile_features(platform_component PUBLIC cxx_std_20)
set_target_properties(platform_component PROPERTIES EXPORT_NAME Component)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/component/
  DESTINATION ${RAVELIN_INSTALL_INCLUDEDIR}/platform/component COMPONENT development
  FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE PATTERN "testing" EXCLUDE)
# The installed headers as a host includes them ("platform/component/Error.h=SOURCE"), for the
# API reference (docs/), which documents exactly what is installed.
file(GLOB component_headers ${PROJECT_SOURCE_DIR}/platform/component/*.h)
foreach(header ${component_headers})
  get_filename_component(name ${header} NAME)
  set_property(GLOBAL APPEND PROPERTY RAVELIN_INSTALLED_HEADERS "platform/component/${name}=${header}")
endforeach()

# ravelin_package(NAME name TARGET target [EXTRA_TARGETS targets...] HEADERS headers...
#                 [REQUIRES find_dependency-lines...] [PC_REQUIRES modules...] [PC_LIBS flags]
#                 DESCRIPTION text)
# Installs an interface target's headers, its export set as NAME::NAME, the CMake package
# NAMEConfig.cmake and the pkg-config file name.pc (lower case).
function(ravelin_package)
  cmake_parse_arguments(ARG "" "NAME;TARGET;DESCRIPTION;PC_LIBS"
    "HEADERS;REQUIRES;PC_REQUIRES;EXTRA_TARGETS" ${ARGN})
  set(PACKAGE_NAME ${ARG_NAME})
  set(PACKAGE_DESCRIPTION ${ARG_DESCRIPTION})
  set_target_properties(${ARG_TARGET} PROPERTIES EXPORT_NAME ${ARG_NAME})
  install(TARGETS ${ARG_TARGET} ${ARG_EXTRA_TARGETS} EXPORT ${ARG_NAME}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  foreach(header ${ARG_HEADERS})
    get_filename_component(folder ${header} DIRECTORY)
    get_filename_component(folder ${folder} NAME)
    install(FILES ${header} DESTINATION ${RAVELIN_INSTALL_INCLUDEDIR}/${folder}
      COMPONENT development)
    get_filename_component(name ${header} NAME)
    set_property(GLOBAL APPEND PROPERTY RAVELIN_INSTALLED_HEADERS "${folder}/${name}=${header}")
  endforeach()
  set(destination ${RAVELIN_INSTALL_CMAKEDIR}/${ARG_NAME})
  install(EXPORT ${ARG_NAME}Targets NAMESPACE ${ARG_NAME}:: DESTINATION ${destination}
    COMPONENT development)

  set(exported)
  foreach(target ${ARG_TARGET} ${ARG_EXTRA_TARGETS})
    get_target_property(name ${target} EXPORT_NAME)
    list(APPEND exported ${ARG_NAME}::${name})
  endforeach()
  list(JOIN exported ", " PACKAGE_TARGET_LIST)
  list(JOIN ARG_REQUIRES "\n" PACKAGE_DEPENDENCIES)
  set(out ${PROJECT_BINARY_DIR}/packages/${ARG_NAME})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${out}/${ARG_NAME}Config.cmake INSTALL_DESTINATION ${destination})
  write_basic_package_version_file(${out}/${ARG_NAME}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${out}/${ARG_NAME}Config.cmake ${out}/${ARG_NAME}ConfigVersion.cmake
    DESTINATION ${destination} COMPONENT development)

  list(JOIN ARG_PC_REQUIRES ", " PC_REQUIRES)
  set(PC_LIBS ${ARG_PC_LIBS})
  file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCDIR "${PC_PREFIX_FROM_PCDIR}")
  string(TOLOWER ${ARG_NAME} pc_name)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package.pc.in ${out}/${pc_name}.pc @ONLY)
  install(FILES ${out}/${pc_name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
endfunction()

# Ravelin: the cipher library, loaded by identifier. The package also exports the component
# layer, which the other two packages build on.
ravelin_library_header(ravelin ravelin ravelin/Library.h)
add_library(ravelin_api INTERFACE)
target_include_directories(ravelin_api INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/cipher/include>)
target_link_libraries(ravelin_api INTERFACE platform_component)
file(GLOB ravelin_headers ${PROJECT_SOURCE_DIR}/cipher/include/ravelin/*.h)
ravelin_package(NAME Ravelin TARGET ravelin_api EXTRA_TARGETS platform_component
  HEADERS ${ravelin_headers} ${generated_include}/ravelin/Library.h
  PC_LIBS "-L\${libdir} -lravelin-component"
  DESCRIPTION "Cipher classes created by identifier through the component layer")
install(TARGETS ravelin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT runtime NAMELINK_COMPONENT development)

set(ravelin_dependency
  "find_dependency(Ravelin ${PROJECT_VERSION} EXACT CONFIG PATHS \"\${CMAKE_CURRENT_LIST_DIR}/..\" NO_DEFAULT_PATH)")
set(ravelin_pc "ravelin = ${PROJECT_VERSION}")

if(TARGET skiffline)
  # Skiffline: the two transfer controls, which run on the host's Qt event loop.
  ravelin_library_header(skiffline skiffline skiffline/Library.h)
  add_library(skiffline_api INTERFACE)
  target_include_directories(skiffline_api INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/transfer/include>)
  target_link_libraries(skiffline_api INTERFACE platform_component Qt6::Core)
  file(GLOB skiffline_headers ${PROJECT_SOURCE_DIR}/transfer/include/skiffline/*.h)
  ravelin_package(NAME Skiffline TARGET skiffline_api
    HEADERS ${skiffline_headers} ${generated_include}/skiffline/Library.h
    REQUIRES "${ravelin_dependency}" "find_dependency(Qt6 COMPONENTS Core)"
    PC_REQUIRES "${ravelin_pc}" Qt6Core
    DESCRIPTION "File transfer controls created by identifier through the component layer")
  install(TARGETS skiffline LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development)
endif()

if(TARGET brevant)
  # Brevant: the error-report component and the guards that feed it. Its library has a soname
  # of the suite's major version like the others, though programs only ever load it.
  set_target_properties(brevant PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  ravelin_library_header(brevant brevant brevant/Library.h)
  add_library(brevant_api INTERFACE)
  target_link_libraries(brevant_api INTERFACE platform_component)
  ravelin_package(NAME Brevant TARGET brevant_api
    HEADERS ${PROJECT_SOURCE_DIR}/brevant/Brevant.h ${PROJECT_SOURCE_DIR}/brevant/ErrorReportId.h
            ${generated_include}/brevant/Library.h
    REQUIRES "${ravelin_dependency}"
    PC_REQUIRES "${ravelin_pc}"
    DESCRIPTION "Error reports with call stack and diagnostics, through the component layer")
  install(TARGETS brevant LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development)
endif()
