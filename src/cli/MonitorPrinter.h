// The ROM-monitor printer a service command works on: the one --port names,
// else the first one found; opened, and its chip identified.
#pragma once

#include "FlashRoutes.h"

#include <optional>
#include <string>

struct MonitorPrinter {
    std::string name;  // as the user knows it: /dev/ttyACM0, COM7
    std::string path;  // as the system opens it
};

// verb says what the command does ("read"), for the refusal of an unknown chip.
std::optional<Refusal> OpenMonitorPrinter(CSambaUpdater& samba, const std::string& port, const FlashSeams& seams,
                                          const std::string& verb, MonitorPrinter* printer);
