// The command line of the emulated printer's program mode:
//   verdane-sim --usb [--dump DIR] [behaviour options] -- COMMAND [ARGS...]
#pragma once

#include "UsbPrinterBehaviour.h"

#include <optional>
#include <string>
#include <vector>

struct UsbPrinterCommand {
    UsbPrinterBehaviour behaviour;
    std::string dumpDir;               // empty: no dump
    std::string controlFifo;           // a FIFO taking "unplug K" and "plug K" lines; empty: none
    std::vector<std::string> command;  // the program to run and its arguments
};

// None, with a message in error, when the line is not understood.
std::optional<UsbPrinterCommand> ParseUsbPrinterCommand(const std::vector<std::string>& args, std::string& error);

// The options, one per line, for --help and error messages.
std::string UsbPrinterUsage();
