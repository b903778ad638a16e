// verdane-cli's exit codes, in the style of sysexits.h.
#pragma once

enum ExitCode : int {
    kExitOk = 0,
    kExitDifferent = 1,     // verify: the flash differs from the file (as cmp)
    kExitUsage = 64,        // the command line is wrong
    kExitBadImage = 65,     // the image does not fit the printer's flash
    kExitNoFile = 66,       // the firmware file is missing, unreadable or not a usable file
    kExitNoPrinter = 69,    // no printer in update mode was found in time
    kExitSoftware = 70,     // an internal failure (a thread could not be started)
    kExitCantCreate = 73,   // the update log, a trace or read's file could not be written
    kExitDeviceError = 74,  // the printer or its connection failed during the update
    kExitInUse = 75,        // the printer is there, but another program holds it: try again later
    kExitNoPermission = 77, // the printer is there, but we may not open it (udev rules)
    // A second Ctrl-C, or SIGTERM, stopped the update: 128 + the signal, as a shell reports it.
    kExitInterrupted = 130,
    kExitTerminated = 143,
};
