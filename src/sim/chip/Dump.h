// The chip's state after a run, for tests and the demo to examine: flash.bin
// (the whole flash) and state.json (chip name and id, unique identifier, GPNVM
// bits, lock bits, the flash commands that changed the chip by kind, resets
// and what the chip runs since the last, and the faults and unmodelled
// accesses noted on the way).
#pragma once

#include "Chip.h"

#include <filesystem>
#include <string>

namespace sim {

std::string StateJson(const Chip& chip);
// Creates the folder if needed; false (with errno's reason in *why) on failure.
bool WriteDump(const Chip& chip, const std::filesystem::path& folder, std::string* why);

}  // namespace sim
