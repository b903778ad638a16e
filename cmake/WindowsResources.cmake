# A Windows program's resources, compiled by windres: the manifest, the version
# from project(), and for the dialog the icon, made from the SVG at build time
# (rsvg-convert for the sizes, icotool to put them in one .ico).
#   verdane_windows_resources(TARGET DESCRIPTION "..." [GUI])
# GUI adds the common controls 6 and the icon.

set(VERDANE_ICON_SIZES 16 20 24 32 40 48 64 256)

# res/org.verdane.Verdane.svg as an .ico in the build tree; returns its path.
function(verdane_windows_icon out_var)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(ICOTOOL icotool REQUIRED)
  set(svg ${PROJECT_SOURCE_DIR}/res/org.verdane.Verdane.svg)
  set(dir ${CMAKE_BINARY_DIR}/icon)
  set(ico ${dir}/verdane.ico)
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
  set(${out_var} ${ico} PARENT_SCOPE)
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
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/program.manifest.in ${VERDANE_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()
