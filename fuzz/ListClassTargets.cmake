# Turns the classes a generic cipher target serves (REPLAY --classes FAMILY SUFFIX: lines of
# "NAME PROGID") into replay tests, written to OUTPUT, which CTest includes. Run after each build
# of the replay program, so the tests follow the class table.
execute_process(COMMAND ${REPLAY} --classes ${FAMILY} "${SUFFIX}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${REPLAY} --classes ${FAMILY} ${SUFFIX} failed: ${result}")
endif()
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 progid)
  string(APPEND script
    "add_test([=[fuzz_replay_${name}]=] [=[${REPLAY}]=] [=[${FUZZ_DIR}/regressions/${name}]=]"
    " [=[${FUZZ_DIR}/corpus/${name}]=])\n"
    "set_tests_properties([=[fuzz_replay_${name}]=] PROPERTIES TIMEOUT 300 LABELS fuzz-replay"
    " ENVIRONMENT [=[FUZZ_PROGID=${progid};${environment}]=])\n")
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${REPLAY} serves no class")
endif()
file(WRITE ${OUTPUT} "${script}")
