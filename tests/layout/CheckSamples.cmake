# Runs the include check on the sample tree and compares what it refuses,
# line by line, with the list of what it must refuse: each rule's sample is
# caught, and the allowed includes beside them are not. Run as
#   cmake -DCHECK=<CheckIncludes.cmake> -DSAMPLES=<samples folder> -P CheckSamples.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SAMPLES} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks every rule")
endif()
string(REGEX MATCHALL "src/[^\n]*" found "${err}")
list(TRANSFORM found STRIP)
list(SORT found)
file(STRINGS ${SAMPLES}/expected.txt expected)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " got)
  list(JOIN expected "\n  " want)
  message(FATAL_ERROR "refused:\n  ${got}\nexpected:\n  ${want}")
endif()
message(STATUS "every rule's sample refused, nothing else")
