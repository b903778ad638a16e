# The Debian packages: `cmake --build build --target package` writes
# verdane_<version>_<arch>.deb and verdane-sim_<version>_<arch>.deb into the
# build folder. Their dependencies are computed from the binaries
# (dpkg-shlibdeps), plus what no binary links but the programs need at run
# time.

set(VERDANE_PACKAGE_MAINTAINER "Seed 91dcffe3 maintainers <maintainers@users.noreply.c-seed-91dcffe3.example>"
  CACHE STRING "Maintainer field of the Debian packages")

# Each package carries the copyright file and the changelog (gzipped without
# a time stamp) in its own documentation folder.
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
add_custom_target(verdane_changelog ALL DEPENDS ${changelog_gz})
foreach(package_component verdane:verdane verdane-sim:sim)
  string(REPLACE ":" ";" pair ${package_component})
  list(GET pair 0 package)
  list(GET pair 1 component)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verdane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL verdane sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VERDANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_VERDANE_PACKAGE_NAME verdane)
set(CPACK_DEBIAN_VERDANE_PACKAGE_SHLIBDEPS ON)
# The dialog's texts need CJK glyphs; Qt's own dialogs take their
# translations from qt6-translations-l10n.
set(CPACK_DEBIAN_VERDANE_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_VERDANE_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst)
set(CPACK_DEBIAN_VERDANE_DESCRIPTION
"firmware updater for SAM3S/SAM4S dot-matrix printers
Writes new firmware into dot-matrix printers whose controller is a SAM3S or
SAM4S microcontroller, on two routes: the chip's ROM monitor on a USB serial
port (03EB:6124), through a flash applet, or the printer's own USB update
device (03EB:5730).

This package holds the update dialog (verdane, Chinese texts), the command
line front end for scripts and production lines (verdane-cli), the flash
applets, and udev rules that let the logged-in user open the printer's
devices without root.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME verdane-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SHLIBDEPS ON)
# The simulator runs the program it serves under umockdev's preload library,
# which it names at run time rather than links.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "umockdev")
set(CPACK_DEBIAN_SIM_PACKAGE_RECOMMENDS "verdane (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SIM_DESCRIPTION
"simulated SAM3S/SAM4S printer for verdane demos and training
Presents a simulated SAM3S or SAM4S printer controller in its ROM monitor, or
the printer's USB update device, to the unmodified verdane programs as real
USB devices (through umockdev), with fault injection and an optional timing
model. For demonstrations, training and tests; it updates no real printer.")

include(CPack)
