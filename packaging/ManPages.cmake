# Manual pages made at build time from the programs' own --help and
# --version (help2man), so they never fall behind the options; gzipped
# without a time stamp, as Debian installs them. Sanitizer builds are for
# tests and make none.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(VERDANE_SANITIZE OR VERDANE_TSAN)
  return()
endif()
if(NOT HELP2MAN OR NOT GZIP)
  message(WARNING "help2man or gzip not found: no manual pages (scripts/bootstrap.sh installs them)")
  return()
endif()

# OUTPUT gets one more section of `program` for help2man: the help it prints
# for the arguments after TITLE and UNTIL (see man/HelpSection.cmake).
function(verdane_help_section output program title until)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DARGS=${ARGN}" "-DTITLE=${title}"
            "-DUNTIL=${until}" -DOUTPUT=${output} -P ${CMAKE_CURRENT_SOURCE_DIR}/man/HelpSection.cmake
    DEPENDS ${program} ${CMAKE_CURRENT_SOURCE_DIR}/man/HelpSection.cmake
    VERBATIM)
endfunction()

# `program`.1.gz from its --help, the generated sections given after the
# description and man/`program`.h2m, installed with `component`. Sections of
# their own follow OPTIONS in that order: a mode's options first, then what
# the page says of its own.
function(verdane_man_page program component description)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
  set(static ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m)
  set(includes "")
  foreach(section IN LISTS ARGN)
    list(APPEND includes --include=${section})
  endforeach()
  list(APPEND includes --include=${static})
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${HELP2MAN} --no-info --section=1 --name=${description} ${includes}
            --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${program} ${static} ${ARGN}
    COMMENT "Manual page for ${program}"
    VERBATIM)
  add_custom_target(${program}_man_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

verdane_man_page(verdane verdane "firmware update dialog for SAM3S/SAM4S dot-matrix printers")

verdane_help_section(${CMAKE_CURRENT_BINARY_DIR}/verdane-cli-flash.h2m verdane-cli
  "FLASH COMMAND" "Exit codes:" flash --help)
foreach(command list info verify read)
  string(TOUPPER ${command} title)
  verdane_help_section(${CMAKE_CURRENT_BINARY_DIR}/verdane-cli-${command}.h2m verdane-cli
    "${title} COMMAND" "Exit codes:" ${command} --help)
endforeach()
verdane_man_page(verdane-cli verdane "write new firmware into SAM3S/SAM4S dot-matrix printers"
  ${CMAKE_CURRENT_BINARY_DIR}/verdane-cli-flash.h2m ${CMAKE_CURRENT_BINARY_DIR}/verdane-cli-list.h2m
  ${CMAKE_CURRENT_BINARY_DIR}/verdane-cli-info.h2m ${CMAKE_CURRENT_BINARY_DIR}/verdane-cli-verify.h2m
  ${CMAKE_CURRENT_BINARY_DIR}/verdane-cli-read.h2m)

verdane_help_section(${CMAKE_CURRENT_BINARY_DIR}/verdane-sim-usb.h2m verdane-sim
  "USB PRINTER MODE" "" --usb --help)
verdane_man_page(verdane-sim sim "simulated SAM3S/SAM4S printer for demos, training and tests"
  ${CMAKE_CURRENT_BINARY_DIR}/verdane-sim-usb.h2m)
