// The vector-table check of an image against its chip.
#include "FirmwareImage.h"

#include "ChipIdTable.h"
#include "SambaUpdater.h"

#include <cstdio>

namespace {

constexpr std::uint32_t kSramStart = 0x20000000;

std::string Hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// Assembles the little-endian word at byte index*4. The caller must make sure the bytes exist, and
// the size check below covers words 0 and 1.
std::uint32_t Word(std::span<const std::uint8_t> image, std::size_t index)
{
    const std::uint8_t* p = image.data() + index * 4;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::optional<std::string> VectorTableProblem(std::span<const std::uint8_t> image, const ChipIdEntry& chip)
{
    if (image.size() < 8)
        return "it is " + std::to_string(image.size()) + " bytes, too short to hold a vector table";
    const std::uint32_t stack = Word(image, 0), reset = Word(image, 1);
    // The stack grows down and pushes before storing, so the SRAM's top itself is accepted. With
    // 0x10000 bytes of SRAM, 0x20010000 passes and 0x20010004 fails.
    if (stack < kSramStart || stack > kSramStart + chip.sramBytes)
        return "its initial stack pointer " + Hex32(stack) + " is not in the " + chip.name + "'s SRAM (" +
               Hex32(kSramStart) + " to " + Hex32(kSramStart + chip.sramBytes) + ")";
    // end lies one past the image's last byte. For a 0x1000-byte image, kFlashAddress+0xFFF
    // passes, while kFlashAddress+0x1001 (past end) and kFlashAddress+0x100 (even, no Thumb bit)
    // fail.
    const std::uint32_t end = kFlashAddress + std::uint32_t(image.size());
    if ((reset & 1u) == 0 || reset < kFlashAddress || reset >= end)
        return "its reset vector " + Hex32(reset) + " is not an odd address inside the image (" +
               Hex32(kFlashAddress) + " to " + Hex32(end) + ")";
    return std::nullopt;
}
