// An applet file as the update loads it: read whole, judged against the SRAM
// past the applet address and the ROM monitor's stack, and what it offers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// Our applets' files say what they offer beyond the common commands in vector
// words 8 and 9, which the monitor does not use: a mark, then feature bits. A
// file without the mark (another applet, a user's own) is sent only the
// common commands.
constexpr std::uint32_t kAppletMarkOffset = 0x20;
constexpr std::uint32_t kAppletMark = 0x444E4456;  // "VDND"
constexpr std::uint32_t kAppletFeatureChecksum = 1u << 0;
constexpr std::uint32_t kAppletFeatureUniqueId = 1u << 1;

struct AppletFile {
    std::unique_ptr<std::uint8_t[]> image;
    std::uint32_t length = 0;
    bool offersChecksum = false;  // our mark, with the checksum command's feature bit
    bool offersUniqueId = false;  // our mark, with the unique identifier command's feature bit
    std::string refusal;          // why the file cannot be loaded ("file missing"); empty when it can
};

// sramBytes: the chip's SRAM; sramLimit: where the SRAM below the ROM
// monitor's stack ends, 0 for no limit (MonitorStack.h).
AppletFile ReadAppletFile(const std::filesystem::path& path, std::uint32_t sramBytes, std::uint32_t sramLimit);
