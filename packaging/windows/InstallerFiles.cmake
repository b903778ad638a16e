# Writes the installer's file list (files.nsh: what to install and what to
# remove, from the same lists, with the product's name, publisher and icon
# and the PATH helper) and a plain list of the installed paths for the tests,
# then has makensis build the installer from verdane.nsi.
set(nsh "!macro VerdaneInstallFiles\n  SetOutPath \"$INSTDIR\"\n")
set(removal "!macro VerdaneRemoveFiles\n")
# Each program's file name given to a macro of the script's (the check that
# none of them runs).
set(each "!macro VerdaneForEachProgram macro\n")
set(installed "")
foreach(program IN LISTS VERDANE_INSTALLED_PROGRAMS)
  string(APPEND nsh "  File \"$<TARGET_FILE:${program}>\"\n")
  string(APPEND removal "  Delete \"$INSTDIR\\$<TARGET_FILE_NAME:${program}>\"\n")
  string(APPEND each "  !insertmacro \${macro} \"$<TARGET_FILE_NAME:${program}>\"\n")
  string(APPEND installed "$<TARGET_FILE_NAME:${program}>\n")
endforeach()

# The applets at their chip-table paths; their folders go once emptied,
# the deepest first.
set(folders)
foreach(applet path IN ZIP_LISTS VERDANE_APPLET_FILES VERDANE_APPLET_PATHS)
  get_filename_component(folder "${path}" DIRECTORY)
  string(REPLACE "/" "\\" winFolder "${folder}")
  string(REPLACE "/" "\\" winPath "${path}")
  string(APPEND nsh "  SetOutPath \"$INSTDIR\\${winFolder}\"\n  File \"${applet}\"\n")
  string(APPEND removal "  Delete \"$INSTDIR\\${winPath}\"\n")
  string(APPEND installed "${path}\n")
  while(folder AND NOT folder IN_LIST folders)
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" winFolder "${folder}")
  string(APPEND removal "  RMDir \"$INSTDIR\\${winFolder}\"\n")
endforeach()
string(APPEND nsh "!macroend\n${removal}!macroend\n${each}!macroend\n")
if(VERDANE_START_MENU_PROGRAM)
  string(APPEND nsh "!define START_MENU_PROGRAM \"$<TARGET_FILE_NAME:${VERDANE_START_MENU_PROGRAM}>\"\n")
endif()
# The product's name and publisher as the programs' resources give them, its
# icon, and the PATH helper (in UTF-8, as the script is read).
verdane_windows_icon(icon)
string(APPEND nsh "!define PRODUCT \"${VERDANE_PRODUCT_NAME}\"\n!define PUBLISHER \"${VERDANE_PUBLISHER}\"\n"
  "!define ICON \"${icon}\"\n!define PATH_ENTRY \"$<TARGET_FILE:verdane_path_entry>\"\n")

set(dir ${CMAKE_CURRENT_BINARY_DIR})
file(GENERATE OUTPUT ${dir}/files.nsh CONTENT "${nsh}")
file(GENERATE OUTPUT ${dir}/installed-files.txt CONTENT "${installed}")

set(setup ${CMAKE_BINARY_DIR}/verdane-${PROJECT_VERSION}-setup.exe)
set(programs)
foreach(program IN LISTS VERDANE_INSTALLED_PROGRAMS)
  list(APPEND programs $<TARGET_FILE:${program}>)
endforeach()
add_custom_command(
  OUTPUT ${setup}
  COMMAND ${VERDANE_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION} -DFILES=${dir}/files.nsh
    -DOUTFILE=${setup} ${CMAKE_CURRENT_SOURCE_DIR}/verdane.nsi
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/verdane.nsi ${dir}/files.nsh ${programs} ${VERDANE_APPLET_FILES} ${icon}
    verdane_path_entry
  COMMENT "Writing the installer verdane-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(verdane_installer ALL DEPENDS ${setup})
add_dependencies(verdane_installer verdane_icon)
