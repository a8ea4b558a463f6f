# Debian packages from the build: `cpack -G DEB` in the build folder makes one package per
# install component (cmake/Install.cmake), with the shared-library dependencies that
# dpkg-shlibdeps finds and each package's own dependencies on the runtime package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravelin)
set(CPACK_PACKAGE_VENDOR "The Ravelin developers")
set(CPACK_PACKAGE_CONTACT "The Ravelin developers <ravelin@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Legacy-format ciphers, file transfer controls and an error-report demo")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The suite's own libraries are found in the packages being made, not on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

# component | package | section | summary. The Python module's package takes the copy that goes
# where Debian's interpreter finds the modules of system packages (python/CMakeLists.txt).
set(ravelin_packages
  "runtime|libravelin1|libs|the component layer and the Ravelin, Skiffline and Brevant libraries"
  "development|libravelin-dev|libdevel|headers, CMake packages and pkg-config files for hosts of the libraries"
  "tools|ravelin-tools|utils|the ravelin and skiffline commands"
  "demo|brevantdemo62|x11|BrevantDemo62, the error-report component's demo program"
  "python_system|python3-ravelin|python|the ravelin Python module")
set(CPACK_COMPONENTS_ALL)
foreach(line ${ravelin_packages})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(GET fields 3 summary)
  if((component STREQUAL "python_system" AND NOT RAVELIN_BUILD_PYTHON) OR
     (component STREQUAL "demo" AND NOT RAVELIN_BUILD_QT))
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "Ravelin suite: ${summary}")
  if(NOT component STREQUAL "runtime")
    set(CPACK_COMPONENT_${upper}_DEPENDS runtime)
  endif()
endforeach()
if(RAVELIN_BUILD_PYTHON)
  set(CPACK_DEBIAN_PYTHON_SYSTEM_PACKAGE_DEPENDS "${RAVELIN_PYTHON_DEB_DEPENDS}")
endif()

include(CPack)

# The installation, the examples, the Python module, the manual pages, the API reference and
# the packages, checked as their users get them (scripts/check-install); once, in the plain
# build, since it installs and packages what that build made.
if(RAVELIN_BUILD_TESTS AND RAVELIN_BUILD_QT AND RAVELIN_BUILD_PYTHON AND NOT RAVELIN_SANITIZE)
  add_test(NAME install_check
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install ${PROJECT_BINARY_DIR})
  set_tests_properties(install_check PROPERTIES TIMEOUT 900 LABELS install)
  project_isolate_tests(install_check)
endif()
