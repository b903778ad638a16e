// Where the applet's SRAM must end below the ROM monitor's stack.
#include "MonitorStack.h"

namespace {

constexpr std::uint32_t kSramAddress = 0x20000000;

}  // namespace

std::uint32_t SramLimitBelowStack(std::uint32_t romStack, std::uint32_t appletAddress, std::uint32_t sramBytes)
{
    // Summed in 64 bits so that a large sramBytes cannot wrap. With 0x20000 bytes, sramEnd is
    // 0x20020000, and a stack pointer exactly at that end still counts.
    const std::uint64_t sramEnd = std::uint64_t(kSramAddress) + sramBytes;
    const bool plausible = romStack > kSramAddress && romStack <= sramEnd && romStack % 4 == 0;
    if (!plausible || romStack <= appletAddress)
        return 0;
    return romStack - kMonitorStackMargin;
}

std::uint32_t BufferSizeBelow(std::uint32_t limit, std::uint32_t address, std::uint32_t size, std::uint32_t pageBytes)
{
    if (limit == 0 || std::uint64_t(address) + size <= limit)
        return size;
    if (address >= limit || pageBytes == 0)
        return 0;
    const std::uint32_t room = limit - address;
    // The room is rounded down to whole pages: room 7168 with 4096-byte pages gives 4096, and room
    // under one page gives 0.
    return room - room % pageBytes;
}
