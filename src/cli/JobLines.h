// The lines that say what a flash, a verify or a dry run is doing and has
// done, for a single printer and for a station's alike.
#pragma once

#include "Commands.h"
#include "PrinterUpdate.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// "updating AT91SAM4S4C on /dev/ttyACM0 with 200000 bytes", or what a
// verify or a dry run does instead.
std::string StartLine(const FlashOptions& options, const std::string& target, const std::string& file,
                      std::uint64_t bytes);
// The lines after a successful run (the update's "wrote ..." among them);
// took: how long it took.
std::vector<std::string> DoneLines(const FlashOptions& options, const UpdateRecord& record,
                                   std::chrono::steady_clock::duration took);
// A station's short form of the same, after "ok: ".
std::string DoneSummary(const UpdateRecord& record);
