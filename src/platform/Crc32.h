// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial value
// and final complement all ones): what our flash applet's checksum command
// reports for a flash range (the ROM-monitor route computes it over the
// image), and how the protocol trace names a block of data.
#pragma once

#include <cstdint>
#include <span>

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
