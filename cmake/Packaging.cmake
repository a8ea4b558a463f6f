# The Debian packages are made the Debian way, from debian/ (dpkg-buildpackage, debhelper), out
# of a copy of the source tree; scripts/check-install builds them and runs lintian over them.
#
# The installation, the examples, the Python module, the manual pages, the API reference and
# the packages, checked as their users get them (scripts/check-install); once, in the plain
# build, since it installs what that build made.
if(RAVELIN_BUILD_TESTS AND RAVELIN_BUILD_QT AND RAVELIN_BUILD_PYTHON AND NOT RAVELIN_SANITIZE)
  add_test(NAME install_check
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install ${PROJECT_BINARY_DIR})
  set_tests_properties(install_check PROPERTIES TIMEOUT 900 LABELS install)
  project_isolate_tests(install_check)
endif()
