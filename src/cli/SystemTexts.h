// The command line's texts that differ between systems: how a port is
// named, what grants access to a device, what stops an update. Each
// system's file (posix/, win32/) holds its own; CMake picks one.
#pragma once

namespace SystemTexts {

// --port's help.
extern const char* const kPortHelp;
// Why a device that is present cannot be opened for want of rights.
extern const char* const kNoPermission;
// The table of exit codes --help prints.
extern const char* const kExitCodeHelp;

}  // namespace SystemTexts
