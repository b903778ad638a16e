# Renders a manual page at 80 columns and checks every line fits; with
# CODES, that each exit code begins an entry of its own in the page.
#   cmake -DPAGE=x.1.gz [-DCODES=0;64;...] -P CheckManPage.cmake
find_program(MAN man REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8
                        ${MAN} --no-hyphenation --no-justification -l -P cat "${PAGE}"
  OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "man -l ${PAGE} failed: ${err}")
endif()
string(REGEX REPLACE ".\b" "" text "${text}")  # overstrike, should any be left
string(REPLACE ";" "," text "${text}")
string(REPLACE "\n" ";" lines "${text}")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" length)
  if(length GREATER 80)
    message(SEND_ERROR "${length} columns: ${line}")
  endif()
endforeach()
foreach(code IN LISTS CODES)
  if(NOT text MATCHES "\n +${code}  +[a-z]")
    message(SEND_ERROR "exit code ${code} has no entry of its own:\n${text}")
  endif()
endforeach()
