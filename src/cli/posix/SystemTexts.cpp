// The command line's Linux texts: device paths, udev rules, signals.
#include "cli/SystemTexts.h"

namespace SystemTexts {

const char* const kPortHelp = "Open this ROM-monitor port (/dev/ttyACM0,\n"
                              "ttyACM0, or any serial device path)\n"
                              "instead of scanning";
const char* const kNoPermission = "no permission (the udev rules 60-verdane.rules grant it to the "
                                  "logged-in user; or run as root)";
const char* const kNoPermissionExit = "no permission to open the printer (the udev rules)";
const char* const kTerminatedExit = "SIGTERM stopped the update";

}  // namespace SystemTexts
