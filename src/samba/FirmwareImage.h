// Whether an image can start on the chip it goes to. Set as the boot image, a
// file that is no firmware for the chip (a HEX file, a text, one of our
// applets) makes the core load a stack pointer and reset vector from it and
// fault at once: the printer then starts neither the image nor its ROM
// monitor, and only the chip's erase pin brings it back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ChipIdEntry;

// Why the image cannot start on this chip, or nothing when it can: word 0
// (the initial stack pointer) inside the chip's SRAM, its top allowed; word 1
// (the reset vector) a Thumb address inside the image at the flash's start.
std::optional<std::string> VectorTableProblem(std::span<const std::uint8_t> image, const ChipIdEntry& chip);
