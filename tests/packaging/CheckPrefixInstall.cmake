# Installs the udev rules' component into a fresh prefix and checks they
# landed under it, with the note on putting them in place system-wide.
#   cmake -DBUILD_DIR=build -DPREFIX=dir -P CheckPrefixInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component udev_source
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install into ${PREFIX} failed (${result}): ${out}${err}")
endif()
set(rules "${PREFIX}/lib/udev/rules.d/60-verdane.rules")
if(NOT EXISTS "${rules}")
  message(FATAL_ERROR "the udev rules are not under the prefix: ${out}")
endif()
if(NOT out MATCHES "sudo install -m 644 [^\n]*60-verdane.rules /etc/udev/rules.d/")
  message(FATAL_ERROR "no note on installing the rules system-wide: ${out}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
