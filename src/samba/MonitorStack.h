// The SRAM the ROM monitor keeps for itself. Its stack starts at the word the
// boot ROM's vector table begins with and grows down; on the chips we know it
// lies below the applet address, but a monitor whose stack sits higher would
// be overwritten by the applet or by a full chunk in the applet's buffer.
#pragma once

#include <cstdint>

// The boot ROM's vector table: word 0 is the monitor's initial stack pointer.
constexpr std::uint32_t kRomVectorTable = 0x00800000;
// Room left below that stack pointer for the monitor's own calls while it
// receives a chunk and runs an applet.
constexpr std::uint32_t kMonitorStackMargin = 1024;

// The end (exclusive) of the SRAM an applet and its buffer may use below the
// monitor's stack, or 0 when there is no such limit: the stack lies at or
// below the applet address, or the word read is no stack pointer into this
// chip's SRAM (then nothing is known and nothing changes).
std::uint32_t SramLimitBelowStack(std::uint32_t romStack, std::uint32_t appletAddress, std::uint32_t sramBytes);

// The buffer size to use from address on so that the buffer ends at or below
// limit (0: no limit), in whole pages; 0 when not one page fits.
std::uint32_t BufferSizeBelow(std::uint32_t limit, std::uint32_t address, std::uint32_t size, std::uint32_t pageBytes);
