// How long the real device would take: a full-speed USB round trip per
// command, the data rate of the bulk endpoints, page programming and sector
// erase. The emulation only computes these times; a server sleeps them when
// timing is switched on (for benchmarks).
#pragma once

#include "ChipTable.h"

#include <chrono>
#include <cstdint>

namespace sim {

using Micros = std::chrono::microseconds;

constexpr Micros kCommandRoundTrip{1000};
constexpr std::uint64_t kBytesPerSecond = 1'000'000;
constexpr Micros kPageProgram{1500};

Micros TransferTime(std::uint64_t bytes);
// Programming length bytes at offset: every page touched, and every erase unit
// that starts inside the range (an earlier write erased the one it begins in).
Micros ProgramTime(const ChipInfo& chip, std::uint32_t offset, std::uint32_t length);
// The time no host can beat for an image: moving its bytes over USB and
// programming them, with no command overhead at all.
Micros LimitTime(const ChipInfo& chip, std::uint32_t imageBytes);

}  // namespace sim
