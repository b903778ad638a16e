# Turns the --help of one mode of a program (a subcommand, a second mode) into
# a section that help2man includes, so the manual page shows every mode's
# options as the program itself states them.
#   cmake -DPROGRAM=path -DARGS="flash;--help" -DTITLE="FLASH COMMAND"
#         [-DUNTIL="Exit codes:"] -DOUTPUT=file -P HelpSection.cmake
# UNTIL drops the help from the line that starts with it on (a footer the
# page already shows).
execute_process(COMMAND ${PROGRAM} ${ARGS}
  OUTPUT_VARIABLE help RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} failed (${result}): ${errors}")
endif()

# The program as the reader types it, not the build's path to it.
get_filename_component(name "${PROGRAM}" NAME)
string(REPLACE "${PROGRAM}" "${name}" help "${help}")

# Keep the text as it stands: no filling, backslashes and dashes as
# themselves, no line taken for a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
# (Semicolons and brackets would upset CMake's list splitting: held aside.)
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "[" "@OPEN@" help "${help}")
string(REPLACE "]" "@CLOSE@" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(body "")
foreach(line IN LISTS lines)
  if(DEFINED UNTIL AND NOT UNTIL STREQUAL "" AND line MATCHES "^${UNTIL}")
    break()
  endif()
  if(line MATCHES "^[.']")
    set(line "\\&${line}")
  endif()
  string(REPLACE "@SEMICOLON@" ";" line "${line}")
  string(REPLACE "@OPEN@" "[" line "${line}")
  string(REPLACE "@CLOSE@" "]" line "${line}")
  string(APPEND body "${line}\n")
endforeach()
string(STRIP "${body}" body)
file(WRITE "${OUTPUT}" "[${TITLE}]\n.nf\n${body}\n.fi\n")
