// The chip table and the few values derived from it.
#include "ChipTable.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace sim {

namespace {

constexpr std::uint32_t KB = 1024;

// SAM3S programs with erase-and-write per page: its erase unit is the page,
// erased in 10 ms within the write. SAM4S erases 16 pages (8 KB) at a time
// before writing beyond its first 16 KB, at the same 10 ms per page. The
// monitor's stack is taken to start at the applet address: the monitor keeps
// to the SRAM below it.
constexpr std::uint32_t kCortexM3 = 0x412FC230, kCortexM4 = 0x410FC241;
constexpr std::uint32_t kMonitorStack = kSramBase + 0x800;
constexpr std::array<ChipInfo, 6> kChips{{
    {"sam3s2", 0x28AA0760, 128 * KB, 256, 16 * KB, 8, 32 * KB, 2, 256, 10000, kCortexM3, kMonitorStack},
    {"sam3s4", 0x28A00960, 256 * KB, 256, 16 * KB, 16, 48 * KB, 2, 256, 10000, kCortexM3, kMonitorStack},
    {"sam3s8", 0x28AB0A60, 512 * KB, 256, 32 * KB, 16, 64 * KB, 2, 256, 10000, kCortexM3, kMonitorStack},
    {"sam4s2", 0x28AB07E0, 128 * KB, 512, 8 * KB, 16, 64 * KB, 2, 8 * KB, 160000, kCortexM4, kMonitorStack},
    {"sam4s4", 0x28AB09E0, 256 * KB, 512, 8 * KB, 32, 64 * KB, 2, 8 * KB, 160000, kCortexM4, kMonitorStack},
    {"sam4s8", 0x28AC0AE0, 512 * KB, 512, 8 * KB, 64, 128 * KB, 2, 8 * KB, 160000, kCortexM4, kMonitorStack},
}};

constexpr std::uint32_t kAppletStack = 2 * KB;
constexpr std::uint32_t kMaxAppletBuffer = 64 * KB;

bool SameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::span<const ChipInfo> Chips()
{
    return kChips;
}

const ChipInfo* FindChip(std::string_view name)
{
    for (const ChipInfo& chip : kChips)
        if (SameName(chip.name, name))
            return &chip;
    return nullptr;
}

std::uint32_t AppletBufferSize(const ChipInfo& chip)
{
    const std::uint32_t sramEnd = kSramBase + chip.sramSize;
    const std::uint32_t room = sramEnd - kAppletBufferAddress - kAppletStack;
    return std::min(room, kMaxAppletBuffer);
}

}  // namespace sim
