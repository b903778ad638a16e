# Renders a manual page at 80 columns and checks every line fits; with
# CODES, that each exit code begins an entry of its own in the page; with
# ONCE, that each text is in the page exactly once (an option listed twice,
# a sentence broken apart).
#   cmake -DPAGE=x.1.gz [-DCODES=0;64;...] [-DONCE=text;...] -P CheckManPage.cmake
find_program(MAN man REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MAN_KEEP_FORMATTING= LC_ALL=C.UTF-8
                        ${MAN} --no-hyphenation --no-justification -l -P cat "${PAGE}"
  OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "man -l ${PAGE} failed: ${err}")
endif()
# Overstrike, should any be left: a character, a backspace (CMake has no
# escape for it), the character that is shown.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REPLACE ";" "," text "${text}")
string(REPLACE "\n" ";" lines "${text}")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" length)
  if(length GREATER 80)
    message(SEND_ERROR "${length} columns: ${line}")
  endif()
endforeach()
foreach(once IN LISTS ONCE)
  string(REGEX MATCHALL "${once}" found "${text}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(SEND_ERROR "'${once}' is in the page ${count} times, not once:\n${text}")
  endif()
endforeach()
foreach(code IN LISTS CODES)
  if(NOT text MATCHES "\n +${code}  +[a-z]")
    message(SEND_ERROR "exit code ${code} has no entry of its own:\n${text}")
  endif()
endforeach()
