// verdane-sim's two ways of presenting the device: a bare pseudo-terminal, or
// an emulated USB port in a umockdev testbed around a command. Both write the
// dump at the end.
#pragma once

#include "SimOptions.h"

namespace sim {

// Serves until SIGINT or SIGTERM; returns the program's exit code.
int RunPtyMode(const SimOptions& options, SimDevice& device);
// Runs options.command; returns its exit status.
int RunWrappedCommand(const SimOptions& options, SimDevice& device);
// Writes the dump if one was asked for; false (reported on stderr) on failure.
bool DumpIfAsked(const SimOptions& options, SimDevice& device);

}  // namespace sim
