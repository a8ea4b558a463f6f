# Runs one golden host script and compares what it printed with the files beside it.
#   cmake -DRAVELIN=<program> -DSCRIPT=<dir/NAME.script> -DWORK=<scratch folder> -P RunHostScript.cmake
# NAME.expected: standard output, byte for byte.
# NAME.stderr (optional): standard error, byte for byte; without it standard error must be empty.
# "# expect-exit: N" (optional line of the script): the exit status; 0 without it.
get_filename_component(folder ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WLE)
set(expected_out ${folder}/${name}.expected)
set(expected_err ${folder}/${name}.stderr)
if(NOT EXISTS ${expected_out})
  message(FATAL_ERROR "${SCRIPT}: ${name}.expected is missing")
endif()

set(expected_status 0)
file(STRINGS ${SCRIPT} status_lines REGEX "^# expect-exit: [0-9]+$")
if(status_lines)
  string(REGEX REPLACE "^# expect-exit: ([0-9]+)$" "\\1" expected_status "${status_lines}")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Scripts may write files into the scratch folder; nothing reads the user's registrations.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${WORK}/data ${RAVELIN} host ${SCRIPT}
  WORKING_DIRECTORY ${WORK}
  OUTPUT_FILE ${WORK}/stdout
  ERROR_FILE ${WORK}/stderr
  RESULT_VARIABLE status)
if(NOT EXISTS ${expected_err})
  file(WRITE ${WORK}/no-stderr "")
  set(expected_err ${WORK}/no-stderr)
endif()

set(failures)
if(NOT status STREQUAL expected_status)
  list(APPEND failures "exit status ${status}, expected ${expected_status}")
endif()
find_program(DIFF diff)
set(out_name "standard output")
set(err_name "standard error")
foreach(stream out err)
  set(expected ${expected_${stream}})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${expected} ${WORK}/std${stream}
                  RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
  if(differs)
    list(APPEND failures "${${stream}_name} differs from ${expected}")
    if(DIFF)
      execute_process(COMMAND ${DIFF} -u ${expected} ${WORK}/std${stream})
    endif()
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${SCRIPT}:\n  ${text}")
endif()
