// verdane-sim's two ways of presenting the device: a bare pseudo-terminal, or
// an emulated USB port in a umockdev testbed around a command. Both write the
// dump at the end.
#pragma once

#include "SimOptions.h"

#include <memory>
#include <vector>

namespace sim {

// Serves until SIGINT or SIGTERM; returns the program's exit code.
int RunPtyMode(const SimOptions& options, SimDevice& device);
// Runs options.command with one port per device; returns its exit status.
int RunWrappedCommand(const SimOptions& options, std::vector<std::unique_ptr<SimDevice>>& devices);
// Writes the dump if one was asked for (one device: into the folder; several:
// into its printer-1, printer-2, ... subfolders); false (reported on stderr)
// on failure.
bool DumpIfAsked(const SimOptions& options, SimDevice& device);
bool DumpIfAsked(const SimOptions& options, std::vector<std::unique_ptr<SimDevice>>& devices);

}  // namespace sim
