// What an image must look like before verdane-cli writes any of it: on the
// ROM-monitor route a Cortex-M vector table for the chip that was found, on
// the USB route a well-formed Intel HEX file. A wrong file written into a
// printer leaves it unable to boot, so the command line refuses it (unless
// told --force); the dialog writes what it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ChipIdEntry;

// Why the image is no firmware for this chip, or nothing when it looks like
// one: word 0 (the initial stack pointer) inside the chip's SRAM, word 1 (the
// reset vector) a Thumb address inside the flash the image covers.
std::optional<std::string> VectorTableProblem(std::span<const std::uint8_t> image, const ChipIdEntry& chip);

// Why the text is no valid Intel HEX file (the line number first), or nothing:
// every record ':' + hex pairs with a consistent length, known type and right
// checksum; an end-of-file record, after which only blank lines follow.
std::optional<std::string> IntelHexProblem(std::span<const std::uint8_t> text);
