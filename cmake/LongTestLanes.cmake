# The tests labelled long each move hundreds of MiB through files and memory (up to about 2 GiB
# of disk, and 6 GiB of memory for the in-memory reference of a string-based class). They go in
# two lanes, each a CTest lock, so that however many jobs CTest runs at most two of them run at
# once: they need what the two largest need, not what all of them need together, and on two
# cores they still keep both busy. Read at configure time for the tests made with add_test, and
# by CTest for a discovered suite, whose tests are known only then; tests are dealt in turn.

# project_deal_long_tests(TEST...): each test into the next lane.
function(project_deal_long_tests)
  foreach(test IN LISTS ARGN)
    get_property(dealt GLOBAL PROPERTY RAVELIN_LONG_TESTS_DEALT)
    if(NOT dealt)
      set(dealt 0)
    endif()
    math(EXPR lane "${dealt} % 2")
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK large_files_${lane})
    math(EXPR dealt "${dealt} + 1")
    set_property(GLOBAL PROPERTY RAVELIN_LONG_TESTS_DEALT ${dealt})
  endforeach()
endfunction()
