// The simulator's applet files: what they hold and how the simulator knows
// them again in SRAM. On a real chip such a file does nothing: its entry point
// is a bare `bx lr` and its status word is preset to a failure, so a host that
// loads one into real hardware sees a device error, never a flash write.
#pragma once

#include "ChipTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Chip;

enum class AppletKind { LowLevelInit, Flash };

// Layout of an applet image, relative to its load address.
constexpr std::uint32_t kAppletLoadAddress = 0x20000800;
constexpr std::uint32_t kAppletStackTop = kSramBase + 0x2000;
constexpr std::uint32_t kMailboxOffset = 0x40;  // command, status, arguments 0 to 3
constexpr std::uint32_t kReturnOffset = 0x58;   // bx lr; nop
constexpr std::uint32_t kTagOffset = 0x5C;
constexpr std::uint32_t kKindOffset = 0x70;
constexpr std::uint32_t kChipNameOffset = 0x80;
constexpr std::uint32_t kAppletImageSize = 0x90;
constexpr std::uint32_t kPresetStatus = 0x0F;   // generic failure until an applet writes its result
constexpr char kAppletTag[] = "VERDANE-SIM-APPLET";
// Vector words 8 and 9, unused by the monitor: the mark of an applet that
// offers more than the common commands, and its feature bits (as our own
// applets carry them). The stand-in flash applets offer the checksum and the
// unique identifier.
constexpr std::uint32_t kFeatureMarkOffset = 0x20;
// "VDND"; as code (a G at the wrong address runs into it) two register adds.
constexpr std::uint32_t kFeatureMark = 0x444E4456;
constexpr std::uint32_t kFeatureChecksum = 1u << 0;
constexpr std::uint32_t kFeatureUniqueId = 1u << 1;

std::vector<std::uint8_t> BuildAppletImage(AppletKind kind, const ChipInfo& chip);
// Path below the executable's folder, e.g. "tcl_lib/at91sam4s4-ek/applet-flash-sam4s4.bin".
std::string AppletRelativePath(AppletKind kind, const ChipInfo& chip);

struct AppletIdentity {
    AppletKind kind;
    std::string chipName;
};
// The applet that a run at address would start, if it is one of ours.
std::optional<AppletIdentity> RecogniseApplet(const Chip& chip, std::uint32_t address);

}  // namespace sim
