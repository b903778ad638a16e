// The service commands' part of verdane-cli's command line (ServiceCommands.h
// holds what they do).
#pragma once

#include "Commands.h"
#include "ServiceCommands.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

struct ServiceOptions {
    InfoOptions info;
    ReadOptions read;
    FlashOptions verify;     // verify FILE: flash's options, nothing written
    bool listJson = false;
    std::string tracePath;   // --trace FILE of whichever command
};

// The info, verify and read commands, and the options they add to flash and
// list; after main has added those two.
void AddServiceCommands(CLI::App& app, FlashOptions& flash, ServiceOptions& options);
// After parsing: starts the trace, runs a service command and returns its
// exit code; nothing when main is to run list or flash itself (flash's
// options then checked and completed for --reset).
std::optional<int> RunServiceCommand(const CLI::App& app, FlashOptions& flash, ServiceOptions& options);
