# One GoogleTest executable per folder, registered with CTest; every test bounded in time.

# Every test runs with a home of its own inside the build: whatever a test or the toolkit writes
# there (the file dialog's history, registrations, key containers, font caches, temporary
# files) stays in the build, however the tests are started. scripts/test empties it before each
# pass; a test that needs a particular home makes its own.
set(RAVELIN_TEST_HOME ${PROJECT_BINARY_DIR}/test-home)
set(RAVELIN_TEST_ENVIRONMENT
  HOME=${RAVELIN_TEST_HOME}
  XDG_CONFIG_HOME=${RAVELIN_TEST_HOME}/.config
  XDG_DATA_HOME=${RAVELIN_TEST_HOME}/.local/share
  XDG_CACHE_HOME=${RAVELIN_TEST_HOME}/.cache
  XDG_RUNTIME_DIR=${RAVELIN_TEST_HOME}/runtime
  TMPDIR=${RAVELIN_TEST_HOME}/tmp)
if(RAVELIN_SANITIZE)
  # The leaks of system libraries that the suite does not own, left out however ctest is started.
  list(APPEND RAVELIN_TEST_ENVIRONMENT
    LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0)
endif()
if(RAVELIN_BUILD_TESTS)
  file(MAKE_DIRECTORY ${RAVELIN_TEST_HOME}/tmp ${RAVELIN_TEST_HOME}/runtime)
  # The toolkit refuses a runtime folder that others may read.
  file(CHMOD ${RAVELIN_TEST_HOME}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()

# The optimisation of the test code itself (not of the code under test), for a shorter build:
# scripts/test asks for -O1, and -O0 under the sanitizers, each about half the compile time of
# the level above it. Empty: the build type's level.
set(RAVELIN_TEST_OPTIMIZE "" CACHE STRING "Optimisation option for the test suites' own code")

# The test framework's headers, precompiled once for every suite rather than once per suite.
# GCC takes a precompiled header only where it was made with the same code-generation options
# (the optimisation level among them); the Qt suites are position-independent code (Qt requires
# it), so every suite is.
if(RAVELIN_BUILD_TESTS)
  add_library(test_framework_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/TestFrameworkPch.cpp)
  target_compile_options(test_framework_pch PRIVATE ${RAVELIN_TEST_OPTIMIZE})
  target_link_libraries(test_framework_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(test_framework_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

# project_isolate_tests(TEST...): tests made with add_test run in the test home too.
function(project_isolate_tests)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${RAVELIN_TEST_ENVIRONMENT})
endfunction()

set(RAVELIN_LONG_TEST_LANES_FILE ${CMAKE_CURRENT_LIST_DIR}/LongTestLanes.cmake)
include(${RAVELIN_LONG_TEST_LANES_FILE})
# project_long_tests(TEST...): tests made with add_test that are long, in the long tests' lanes.
function(project_long_tests)
  set_tests_properties(${ARGN} PROPERTIES LABELS long)
  project_deal_long_tests(${ARGN})
endfunction()

#   project_test_suite(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT SECONDS] [NO_GTEST_MAIN])
# NO_GTEST_MAIN: the suite brings its own main. Tests find their data in TEST_DATA_DIR (the
# folder's tests/data) and write only below TEST_SCRATCH_DIR, in the build tree. Each test
# carries its suite's name as a label (`ctest -L '^demo_tests$'` runs one suite). A suite
# labelled long is made only with RAVELIN_BUILD_LONG_TESTS.
function(project_test_suite name)
  cmake_parse_arguments(ARG "NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT RAVELIN_BUILD_TESTS OR ("long" IN_LIST ARG_LABELS AND NOT RAVELIN_BUILD_LONG_TESTS))
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_precompile_headers(${name} REUSE_FROM test_framework_pch)
  target_compile_options(${name} PRIVATE -fPIC ${RAVELIN_TEST_OPTIMIZE} -Winvalid-pch)
  target_compile_definitions(${name} PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TEST_SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/scratch")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/scratch)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # gtest_discover_tests flattens list-valued properties, so the environment and the labels are
  # set by a file that CTest reads after the discovered tests.
  set(environment QT_QPA_PLATFORM=offscreen ${RAVELIN_TEST_ENVIRONMENT})
  set(labels ${name} ${ARG_LABELS})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${environment}]==] LABELS [==[${labels}]==])\n"
    "endif()\n")
  if("long" IN_LIST ARG_LABELS)
    file(APPEND ${file}
      "include([==[${RAVELIN_LONG_TEST_LANES_FILE}]==])\n"
      "project_deal_long_tests(\${${name}_TESTS})\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# A manual page renders without a warning of groff.
function(add_manual_page_test name page)
  add_test(NAME ${name}
    COMMAND sh -c "warnings=$(groff -man -ww -z -Tutf8 \"$1\" 2>&1) && [ -z \"$warnings\" ] || { echo \"$warnings\"; exit 1; }"
            sh ${page})
  set_tests_properties(${name} PROPERTIES TIMEOUT 60)
  project_isolate_tests(${name})
endfunction()
