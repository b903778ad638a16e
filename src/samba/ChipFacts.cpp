// The facts' derived values and texts.
#include "ChipFacts.h"

#include <cstdio>

std::vector<std::uint32_t> ChipFacts::LockedRegions() const
{
    std::vector<std::uint32_t> regions;
    for (std::uint32_t region = 0; region < locked.size(); ++region)
        if (locked[region])
            regions.push_back(region);
    return regions;
}

// Each word little-endian, as the bytes lie at the flash's start.
std::string UniqueIdText(const std::uint32_t (&words)[4])
{
    std::string text;
    for (const std::uint32_t word : words)
        for (int byte = 0; byte < 4; ++byte) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", unsigned(word >> (8 * byte) & 0xFF));
            text += two;
        }
    return text;
}
