# Builds every applet again from a copy of the sources at another path, into
# another folder, and compares the bytes with the build's files: nothing of
# the build's place or time may reach an image.
#   cmake -DCC=… -DOBJCOPY=… -DSOURCE_DIR=… -DBUILT_DIR=… -DWORK_DIR=… -P CheckReproducible.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/Chips.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(copy ${WORK_DIR}/another/place/applets)
file(COPY ${SOURCE_DIR}/ DESTINATION ${copy})

set(failures 0)
foreach(row ${VERDANE_APPLET_CHIPS})
  string(REPLACE "|" ";" chip "${row}")
  list(GET chip 0 name)
  foreach(kind ${VERDANE_APPLET_KINDS})
    set(relative ${VERDANE_APPLET_PATH_${name}_${kind}})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -DCC=${CC} -DOBJCOPY=${OBJCOPY} -DSOURCE_DIR=${copy} -DKIND=${kind}
        "-DCHIP=${chip}" -DOUTPUT=${WORK_DIR}/out/${relative} -P ${copy}/BuildApplet.cmake
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${relative}: the second build failed")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    file(SHA256 ${BUILT_DIR}/${relative} built)
    file(SHA256 ${WORK_DIR}/out/${relative} again)
    if(NOT built STREQUAL again)
      message(SEND_ERROR "${relative}: the second build differs")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} applet images are not reproducible")
endif()
message(STATUS "all applet images rebuilt byte for byte")
