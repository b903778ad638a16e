// The command line's Windows texts: COM ports, access rights, console events.
#include "cli/SystemTexts.h"

namespace SystemTexts {

const char* const kPortHelp = "Open this ROM-monitor port (COM7 or\n"
                              "\\\\.\\COM7) instead of scanning";
const char* const kNoPermission = "access denied (another user's program may hold it)";
const char* const kNoPermissionExit = "no permission to open the printer";
const char* const kTerminatedExit = "Ctrl-Break or closing the console stopped the update";

}  // namespace SystemTexts
