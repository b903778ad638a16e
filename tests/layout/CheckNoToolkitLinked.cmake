# Checks that a program loads no Qt library: the command line and the routes
# are built on the Qt-free core. Run as
#   cmake -DPROGRAM=<path> -P CheckNoToolkitLinked.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^ \t\n]*Qt[0-9]?[A-Za-z]*\\.so[^ \t\n]*" toolkit "${libraries}")
if(toolkit)
  list(JOIN toolkit ", " text)
  message(FATAL_ERROR "${PROGRAM} loads the toolkit: ${text}")
endif()
message(STATUS "${PROGRAM} loads no toolkit library")
