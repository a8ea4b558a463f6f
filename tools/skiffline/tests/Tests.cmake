# Tests of the skiffline command: its rules and messages as units, then each case from the
# command line, the two commands side by side or one of them against a raw-socket peer.
project_test_suite(skiffline_cli_tests
  SOURCES tests/PeerFilterTest.cpp tests/AdmissionTest.cpp tests/CommandLineTest.cpp
    tests/ReceiveRulesTest.cpp tests/TransferOutcomeTest.cpp tests/HostileSenderTest.cpp
    tests/ByteSizeTest.cpp tests/BatchTest.cpp tests/ResumeTest.cpp tests/LibraryTest.cpp
    tests/KeysTest.cpp
  LIBS skiffline_cli platform_testing platform_testing_process
  TIMEOUT 120)
# The break-and-resume table over 100 MiB.
project_test_suite(skiffline_cli_long_tests
  SOURCES tests/ResumeLongTest.cpp
  LIBS skiffline_cli platform_testing platform_testing_process
  LABELS long TIMEOUT 900)
foreach(suite skiffline_cli_tests skiffline_cli_long_tests)
  if(TARGET ${suite})
    set_target_properties(${suite} PROPERTIES AUTOMOC OFF)
    # The error-report component, registered by a test as an installation registers it.
    add_dependencies(${suite} skiffline_command skiffline brevant)
    target_compile_definitions(${suite} PRIVATE
      SKIFFLINE_COMMAND="$<TARGET_FILE:skiffline_command>"
      BREVANT_LIBRARY_PATH="$<TARGET_FILE:brevant>"
      COMPONENT_LIBRARY_PATH="$<TARGET_SONAME_FILE:platform_component>")
  endif()
endforeach()

# The manual page renders without a warning, and the bash completion completes commands and
# options as bash-completion loads it.
add_manual_page_test(skiffline_manual_page ${CMAKE_CURRENT_SOURCE_DIR}/skiffline.1)
add_test(NAME skiffline_bash_completion
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/completion.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/completion/skiffline.bash)
set_tests_properties(skiffline_bash_completion PROPERTIES TIMEOUT 60)
project_isolate_tests(skiffline_bash_completion)
