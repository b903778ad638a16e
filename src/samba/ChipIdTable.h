// The chips the ROM-monitor route knows, as one table built from Chips.def:
// ChipIdTable holds every column, AppletPathTable is its applet column by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

constexpr std::uint32_t kChipIdRegister = 0x400E0740;
constexpr std::uint32_t kChipIdMask = 0x7FFFFFE0;  // drops the version field and the extension flag

enum class ChipFamily : std::uint8_t { SAM3S, SAM4S };

struct AppletPaths {
    const char* lowLevelInit;  // relative to the applet folder
    const char* flash;
};

struct ChipIdEntry {
    std::uint32_t value;      // CHIPID_CIDR with the version field and the extension flag cleared
    std::int32_t chipIndex;   // equals the row number
    const char* name;         // "AT91SAM4S4C"
    const char* shortName;    // "sam4s4", as in the applet file names
    ChipFamily family;
    std::uint32_t flashBytes;
    std::uint32_t pageBytes;
    std::uint32_t lockRegionBytes;
    std::uint32_t sramBytes;
    AppletPaths applets;
};

inline constexpr ChipIdEntry ChipIdTable[] = {
#define VERDANE_CHIP(row, cidr, name, shortName, family, flash, page, region, sram, lowLevelInit, flashApplet) \
    {cidr, row, name, shortName, ChipFamily::family, flash, page, region, sram, {lowLevelInit, flashApplet}},
#include "Chips.def"
#undef VERDANE_CHIP
};

inline constexpr std::size_t kChipCount = std::size(ChipIdTable);

inline constexpr AppletPaths AppletPathTable[] = {
#define VERDANE_CHIP(row, cidr, name, shortName, family, flash, page, region, sram, lowLevelInit, flashApplet) \
    {lowLevelInit, flashApplet},
#include "Chips.def"
#undef VERDANE_CHIP
};
static_assert(std::size(AppletPathTable) == kChipCount);

// m_chipIndex values that name no row: IdentifyChip's "not recognised", and
// what the update worker leaves behind once it has handed the route back.
inline constexpr std::int32_t kChipNotRecognised = -1;
inline constexpr std::int32_t kNoChip = 255;

// The ChipIdTable row of a chip-id register value, or kChipNotRecognised.
int ChipIndexOf(std::uint32_t cidr);
// The row of a chip index, or null for kChipNotRecognised, kNoChip and the like.
const ChipIdEntry* ChipRow(std::int32_t chipIndex);
