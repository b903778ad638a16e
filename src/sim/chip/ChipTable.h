// The six simulated chips as data: identity, memory sizes, flash geometry and
// flash timings. Everything that differs between chips lives in this table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

struct ChipInfo {
    const char* name;               // short name, as in the applet file names: "sam4s4"
    std::uint32_t cidr;             // CHIPID_CIDR with version 0 and no extension flag
    std::uint32_t flashSize;        // bytes
    std::uint32_t pageSize;         // bytes
    std::uint32_t lockRegionSize;   // bytes
    std::uint32_t lockRegionCount;
    std::uint32_t sramSize;         // bytes
    std::uint32_t gpnvmBits;        // number of GPNVM bits
    std::uint32_t eraseUnit;        // bytes erased at once before programming
    std::uint32_t eraseMicros;      // time to erase one such unit
    std::uint32_t cpuid;            // the core's CPUID register (Cortex-M3 or Cortex-M4)
    std::uint32_t romStackTop;      // word 0 of the boot ROM: the monitor's initial stack pointer
};

constexpr std::uint32_t kFlashBase = 0x00400000;
constexpr std::uint32_t kSramBase = 0x20000000;
constexpr std::uint32_t kRomBase = 0x00800000;
constexpr std::uint32_t kRomSize = 16 * 1024;
constexpr std::uint32_t kChipIdRegister = 0x400E0740;
constexpr std::uint32_t kChipIdExtensionRegister = 0x400E0744;
constexpr std::uint32_t kCpuidRegister = 0xE000ED00;

std::span<const ChipInfo> Chips();
// nullptr for a name not in the table; case-insensitive.
const ChipInfo* FindChip(std::string_view name);

// Where the flash applet puts its write buffer, and how large it is: from the
// end of the applet area to the end of SRAM, less the applet's stack, at most 64 KB.
constexpr std::uint32_t kAppletBufferAddress = kSramBase + 0x2000;
std::uint32_t AppletBufferSize(const ChipInfo& chip);

}  // namespace sim
