// What an image for the USB route must look like before verdane-cli sends
// it: a well-formed Intel HEX file (the ROM-monitor route checks its own
// images: samba/FirmwareImage.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Why the text is no valid Intel HEX file (the line number first), or nothing:
// every record ':' + hex pairs with a consistent length, known type and right
// checksum; an end-of-file record, after which only blank lines follow.
std::optional<std::string> IntelHexProblem(std::span<const std::uint8_t> text);
