# A Windows program's resources, compiled by windres: the manifest, the version
# from project(), and for the dialog the icon, made from the SVG at build time
# (rsvg-convert for the sizes, icotool to put them in one .ico).
#   verdane_windows_resources(TARGET DESCRIPTION "..." [GUI])
# GUI adds the common controls 6 and the icon.

# The one name the product goes by on Windows: the dialog's window title, the
# Start-menu entry, the entry in Apps & features, the version resources'
# product name (and the dialog's file description, which Task Manager shows).
set(VERDANE_PRODUCT_NAME "针式打印机专用工具")
set(VERDANE_PUBLISHER "The verdane developers")

set(VERDANE_ICON_SIZES 16 20 24 32 40 48 64 256)

# res/org.verdane.Verdane.svg as an .ico in the build tree, made once by the
# target verdane_icon; returns its path.
function(verdane_windows_icon out_var)
  set(ico ${CMAKE_BINARY_DIR}/icon/verdane.ico)
  set(${out_var} ${ico} PARENT_SCOPE)
  if(TARGET verdane_icon)
    return()
  endif()
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(ICOTOOL icotool REQUIRED)
  set(svg ${PROJECT_SOURCE_DIR}/res/org.verdane.Verdane.svg)
  set(dir ${CMAKE_BINARY_DIR}/icon)
  set(pngs "")
  set(commands "")
  foreach(size IN LISTS VERDANE_ICON_SIZES)
    set(png ${dir}/verdane-${size}.png)
    list(APPEND commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
    # The largest goes in as PNG, as the shell expects at 256 pixels.
    if(size EQUAL 256)
      list(APPEND pngs -r ${png})
    else()
      list(APPEND pngs ${png})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${ico}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    ${commands}
    COMMAND ${ICOTOOL} -c -o ${ico} ${pngs}
    DEPENDS ${svg}
    COMMENT "Making the icon from the SVG"
    VERBATIM)
  add_custom_target(verdane_icon DEPENDS ${ico})
endfunction()

# A resource script holding only the icon, as resource 1 (the window layer
# puts a program's icon resource 1 on its dialogs): for test programs that
# need the icon without the rest of a program's resources.
function(verdane_windows_icon_only target)
  verdane_windows_icon(ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-icon.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "1 ICON \"${ico}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} verdane_icon)
endfunction()

function(verdane_windows_resources target)
  cmake_parse_arguments(ARG "GUI" "DESCRIPTION" "" ${ARGN})
  set(VERDANE_RC_NAME ${target})
  set(VERDANE_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(VERDANE_RC_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(VERDANE_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(VERDANE_RC_MANIFEST ${dir}/${target}.manifest)
  set(VERDANE_RC_DEPENDENCIES "")
  set(VERDANE_RC_ICON_LINE "")
  set(depends ${VERDANE_RC_MANIFEST})
  if(ARG_GUI)
    string(CONCAT VERDANE_RC_DEPENDENCIES
      "  <dependency>\n    <dependentAssembly>\n"
      "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
      " processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
      "    </dependentAssembly>\n  </dependency>")
    verdane_windows_icon(ico)
    set(VERDANE_RC_ICON_LINE "1 ICON \"${ico}\"")
    list(APPEND depends ${ico})
    add_dependencies(${target} verdane_icon)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/program.manifest.in ${VERDANE_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()
