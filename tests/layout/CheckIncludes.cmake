# Checks the include lines of src/ against the layout. Run as
#   cmake -DSOURCE_DIR=<project root> -P CheckIncludes.cmake
# and fails with one line per include that breaks a rule:
# - an include names its room ("samba/SambaUpdater.h"), unless the header
#   sits beside the file that includes it;
# - rooms depend downward only: front ends (app, dialog, cli) -> routes
#   (samba, usb) -> platform; the window layer sits on the platform, under
#   the dialog and the app; the simulator stands apart, on the platform;
# - the toolkit's headers appear only in the window layer's qt/ folder;
# - the system's own headers (Win32) only in a win32/ folder;
# - shared code never reaches into a system folder (posix/, win32/, qt/).
cmake_minimum_required(VERSION 3.25)

# The rooms each room may include from, itself first.
set(allowed_platform platform)
set(allowed_samba samba platform)
set(allowed_usb usb platform)
set(allowed_window window platform)
set(allowed_dialog dialog window samba usb platform)
set(allowed_app app dialog window platform)
set(allowed_cli cli samba usb platform)
set(allowed_sim sim platform)
set(rooms platform samba usb window dialog app cli sim)

set(windows_headers windows.h winioctl.h setupapi.h commctrl.h commdlg.h shellapi.h shlobj.h knownfolders.h
    cfgmgr32.h devguid.h initguid.h usbiodef.h usbprint.h winusb.h io.h process.h)
set(system_folders posix win32 qt)

set(failures)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" room "${file}")
  if(NOT room IN_LIST rooms)
    list(APPEND failures "src/${file} lies in no room")
    continue()
  endif()
  get_filename_component(folder ${file} DIRECTORY)
  string(REGEX MATCH "/(posix|win32|qt)(/|$)" in_system_folder "/${folder}")
  file(STRINGS ${SOURCE_DIR}/src/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*" "\\1\\2" include "${line}")
    string(SUBSTRING "${include}" 0 1 quote)
    string(SUBSTRING "${include}" 1 -1 header)
    set(shown "src/${file} includes ${header}")
    if(quote STREQUAL "<")
      string(TOLOWER "${header}" lower)
      if(header MATCHES "^Q[A-Za-z]*$|^Qt[A-Za-z]*/" AND NOT folder MATCHES "^window/qt(/|$)")
        list(APPEND failures "${shown}, the toolkit header, outside the window layer's qt folder")
      elseif(lower IN_LIST windows_headers AND NOT "/${folder}/" MATCHES "/win32/")
        list(APPEND failures "${shown}, a Windows header, outside a win32 folder")
      endif()
      continue()
    endif()
    if(EXISTS ${SOURCE_DIR}/src/${folder}/${header} AND NOT header MATCHES "/")
      continue()  # beside the file that includes it
    endif()
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(NOT header MATCHES "/" OR NOT target IN_LIST rooms)
      list(APPEND failures "${shown} without naming its room")
    elseif(NOT target IN_LIST allowed_${room})
      list(APPEND failures "${shown}, from a room above or beside it")
    elseif(NOT in_system_folder AND header MATCHES "/(posix|win32|qt)/")
      list(APPEND failures "${shown}, a system folder's header, from shared code")
    endif()
  endforeach()
endforeach()

if(failures)
  # One unwrapped line each, for people and for the sample test alike.
  foreach(failure ${failures})
    message(NOTICE "${failure}")
  endforeach()
  list(LENGTH failures count)
  message(FATAL_ERROR "${count} includes against the layout")
endif()
message(STATUS "Layout: every include names its room, and every room includes only from rooms below it")
