# The layers as built, checked: what the sources of each folder may include from the project,
# besides their own folder. A folder's tests/ may also include the test support (platform/testing,
# cipher/testing). Run as the test `layers` (cmake -DROOT=<source folder> -P CheckLayers.cmake):
# an include from a layer above, or from a folder beside on the same layer, fails it. The skiffline
# command is a host of the transfer controls like any outside one: of transfer/ it may include
# only the installed headers (skiffline/...).
#   folder               may include
set(layers
  "platform/text       |"
  "platform/random     |"
  "platform/threads    |"
  "platform/component  | platform/text"
  "platform/files      | platform/component platform/text"
  "platform/testing    | platform/component platform/text"
  "cipher/include      | platform/component"
  "cipher/framework    | platform/component platform/text platform/files platform/random platform/threads ravelin"
  "cipher/block64      | platform/component platform/text platform/files platform/random ravelin cipher/framework"
  "cipher/wide         | platform/component platform/text platform/files platform/random ravelin cipher/framework"
  "cipher/stream       | platform/component platform/text platform/files platform/random ravelin cipher/framework"
  "cipher/service      | platform/component platform/text platform/files platform/random ravelin cipher/framework"
  "cipher/library      | platform/component platform/text ravelin cipher/framework cipher/block64 cipher/wide cipher/stream cipher/service"
  "cipher/testing      | platform/component platform/text platform/testing ravelin cipher/framework"
  "tools/skiffline     | platform/component platform/text tools/common skiffline")

# What a folder's tests/ may include besides the test support.
set(tests_also_platform/files platform/threads)
# The error-report component's identifier, from its installed header.
set(tests_also_tools/skiffline brevant/ErrorReportId.h)

cmake_minimum_required(VERSION 3.25)
set(failures "")
foreach(layer IN LISTS layers)
  string(REGEX REPLACE "^([^|]*)\\|.*$" "\\1" folder "${layer}")
  string(REGEX REPLACE "^[^|]*\\|(.*)$" "\\1" allowed "${layer}")
  string(STRIP "${folder}" folder)
  separate_arguments(allowed UNIX_COMMAND "${allowed}")
  # The public headers are included as ravelin/... and skiffline/..., the rest by their path from
  # the root.
  set(own ${folder})
  if(folder STREQUAL "cipher/include")
    set(own ravelin)
  endif()
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    set(permitted ${own} ${allowed})
    if(source MATCHES "/tests/")
      list(APPEND permitted platform/testing cipher/testing ${tests_also_${folder}})
    endif()
    file(STRINGS ${source} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" path "${line}")
      if(NOT path MATCHES "/")
        continue()  # beside the file itself
      endif()
      if(path MATCHES "^(ravelin|skiffline)/")
        set(prefix ${CMAKE_MATCH_1})
      else()
        string(REGEX MATCH "^[^/]+/[^/]+" prefix "${path}")
      endif()
      list(FIND permitted ${prefix} found)
      if(found EQUAL -1)
        file(RELATIVE_PATH name ${ROOT} ${source})
        string(APPEND failures "  ${name} includes ${path}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes against the layers:\n${failures}")
endif()
message(STATUS "every include follows the layers")
