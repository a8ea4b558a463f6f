# One GoogleTest executable per folder, registered with CTest; every test bounded in time.
#   project_test_suite(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT SECONDS] [NO_GTEST_MAIN])
# NO_GTEST_MAIN: the suite brings its own main. Tests find their data in TEST_DATA_DIR (the
# folder's tests/data) and write only below TEST_SCRATCH_DIR, in the build tree.
function(project_test_suite name)
  cmake_parse_arguments(ARG "NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT RAVELIN_BUILD_TESTS)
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
  # Every suite parses the same test framework headers; once per suite is enough.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  target_compile_definitions(${name} PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TEST_SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/scratch")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/scratch)
  set(properties TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# A manual page renders without a warning of groff.
function(add_manual_page_test name page)
  add_test(NAME ${name}
    COMMAND sh -c "warnings=$(groff -man -ww -z -Tutf8 \"$1\" 2>&1) && [ -z \"$warnings\" ] || { echo \"$warnings\"; exit 1; }"
            sh ${page})
  set_tests_properties(${name} PROPERTIES TIMEOUT 60)
endfunction()
