# Tests of the ravelin command: its unit and command-line tests, the golden host scripts of
# every folder, and the long round trip.

project_test_suite(ravelin_cli_tests
  SOURCES tests/ScriptLanguageTest.cpp tests/CliTest.cpp tests/UsabilityTest.cpp
    tests/IdentifyTest.cpp tests/BatchTest.cpp tests/SafetyTest.cpp tests/RunProgram.cpp
  LIBS ravelin_host_script tools_common platform_component platform_text platform_testing
    ravelin_testing util
    ${CMAKE_DL_LIBS})
# Classes with the other surfaces the command serves, loaded through registration entries.
add_library(ravelin_cli_test_doubles MODULE tests/TestDoubles.cpp)
target_link_libraries(ravelin_cli_test_doubles PRIVATE platform_component platform_text)
target_include_directories(ravelin_cli_test_doubles PRIVATE ${PROJECT_SOURCE_DIR}/cipher/include)
add_dependencies(ravelin_cli_tests ravelin_cli ravelin_cli_test_doubles)
# The C++ helpers of the public headers, for the surfaces' common key check.
target_include_directories(ravelin_cli_tests PRIVATE ${PROJECT_SOURCE_DIR}/cipher/include)
target_compile_definitions(ravelin_cli_tests PRIVATE
  RAVELIN_EXECUTABLE="$<TARGET_FILE:ravelin_cli>"
  TEST_DOUBLES_LIBRARY="$<TARGET_FILE:ravelin_cli_test_doubles>")

# Golden host scripts: every <folder>/tests/data/host/NAME.script of the repository is one test
# that runs `ravelin host NAME.script` in an empty scratch folder and compares its standard
# output with NAME.expected byte for byte. Standard error must be empty, or equal NAME.stderr
# when that file exists; the exit status must be 0, or the N of a line "# expect-exit: N".
file(GLOB areas LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
set(host_scripts)
foreach(area IN LISTS areas)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${area} AND NOT area MATCHES "^(build|out|\\.)")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${area}/*.script)
    list(APPEND host_scripts ${found})
  endif()
endforeach()
list(FILTER host_scripts INCLUDE REGEX "(^|/)tests/data/host/[^/]+\\.script$")
foreach(script IN LISTS host_scripts)
  string(REGEX REPLACE "/?tests/data/host/([^/]+)\\.script$" "/\\1" name "${script}")
  add_test(NAME host:${name}
    COMMAND ${CMAKE_COMMAND} -DRAVELIN=$<TARGET_FILE:ravelin_cli>
            -DSCRIPT=${PROJECT_SOURCE_DIR}/${script}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/host-scripts/${name}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/RunHostScript.cmake)
  set_tests_properties(host:${name} PROPERTIES TIMEOUT 120 LABELS host)
  project_isolate_tests(host:${name})
endforeach()

# 256 MiB through encrypt and decrypt, compared byte for byte.
add_test(NAME ravelin_large_round_trip
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/large_round_trip.sh $<TARGET_FILE:ravelin_cli>
          ${CMAKE_CURRENT_BINARY_DIR}/large-round-trip)
set_tests_properties(ravelin_large_round_trip PROPERTIES TIMEOUT 900)
project_long_tests(ravelin_large_round_trip)
project_isolate_tests(ravelin_large_round_trip)

# Standard input that never ends stops at the class's limit.
add_test(NAME ravelin_endless_input
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/endless_input.sh $<TARGET_FILE:ravelin_cli>
          ${CMAKE_CURRENT_BINARY_DIR}/endless-input)
set_tests_properties(ravelin_endless_input PROPERTIES TIMEOUT 600)
project_long_tests(ravelin_endless_input)
project_isolate_tests(ravelin_endless_input)

# The manual page renders without a warning, and the bash completion completes commands,
# options and classes as bash-completion loads it.
add_manual_page_test(ravelin_manual_page ${CMAKE_CURRENT_SOURCE_DIR}/ravelin.1)
add_test(NAME ravelin_bash_completion
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/completion.sh $<TARGET_FILE:ravelin_cli>
          ${CMAKE_CURRENT_SOURCE_DIR}/completion/ravelin.bash)
set_tests_properties(ravelin_bash_completion PROPERTIES TIMEOUT 60)
project_isolate_tests(ravelin_bash_completion)
