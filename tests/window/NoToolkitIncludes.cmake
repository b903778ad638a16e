# Fails when a source that must build on every system includes a Qt header
# (<Q...>, or one of the Qt implementation's own "Qt..." headers).
#   cmake -DROOT=<folder> -DSOURCES=<glob>|<glob>... -P NoToolkitIncludes.cmake
# Every glob must match at least one file, so that a moved folder is noticed.
if(NOT ROOT OR NOT SOURCES)
  message(FATAL_ERROR "NoToolkitIncludes: ROOT and SOURCES are required")
endif()
string(REPLACE "|" ";" globs "${SOURCES}")

set(offences "")
foreach(glob IN LISTS globs)
  file(GLOB files RELATIVE "${ROOT}" "${ROOT}/${glob}")
  if(NOT files)
    message(FATAL_ERROR "NoToolkitIncludes: nothing matches ${glob} under ${ROOT}")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([a-z0-9]+/)*Q")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      string(APPEND offences "  ${file}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(offences)
  message(FATAL_ERROR "Toolkit headers where the sources must stay free of them:\n${offences}")
endif()
message(STATUS "NoToolkitIncludes: ${SOURCES} include no toolkit header")
