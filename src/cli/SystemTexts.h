// The command line's texts that differ between systems: how a port is
// named, what grants access to a device, what stops an update. Each
// system's file (posix/, win32/) holds its own; CMake picks one.
#pragma once

namespace SystemTexts {

// --port's help.
extern const char* const kPortHelp;
// Why a device that is present cannot be opened for want of rights.
extern const char* const kNoPermission;
// The two entries of the exit-code table that differ: what "no permission"
// points to, and what else stops an update besides a second Ctrl-C.
extern const char* const kNoPermissionExit;
extern const char* const kTerminatedExit;

// The table of exit codes --help prints, with this system's two entries.
const char* ExitCodeHelp();

}  // namespace SystemTexts
