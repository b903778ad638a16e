// The commands of verdane-cli: list and flash here, the service commands
// (info, verify, read, list --json) in ServiceCommands.h.
#pragma once

#include "Route.h"

#include <optional>
#include <string>

struct FlashOptions {
    std::string file;
    std::optional<Route> route;  // none: either (auto)
    std::string port;            // a serial port to open directly instead of scanning
    std::string device;          // the USB update device to use, by its path as list prints it
    std::string appletDir;       // the only folder tcl_lib/... is looked up in; empty: the usual places
    double waitSeconds = 0;      // how long to wait for a printer; 0: look once
    bool quiet = false;
    bool verify = true;          // read the image back before the printer is told to boot it
    bool force = false;          // write an image that does not look like one for the route
    bool all = false;            // every printer in update mode, at once
    bool watch = false;          // keep updating printers as they are plugged in, until Ctrl-C
    std::string logPath;         // append one JSON line per finished update here; empty: no log
    // What is done with each printer instead of, or after, the plain update
    // (ServiceCommands.cpp): the ROM-monitor route only, but for --dry-run.
    bool dryRun = false;      // everything up to the first write, then stop: nothing written
    bool reset = false;       // after the update, reset the chip into its new firmware
    bool verifyOnly = false;  // verdane-cli verify: compare the flash with FILE, write nothing
};

int RunList();
int RunFlash(const FlashOptions& options);
// Why the options cannot go together (a line for stderr), or nothing.
std::optional<std::string> FlashOptionsConflict(const FlashOptions& options);
