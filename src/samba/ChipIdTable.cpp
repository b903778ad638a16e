// Looking chips up in the one chip table.
#include "ChipIdTable.h"

int ChipIndexOf(std::uint32_t cidr)
{
    // The mask clears the version field and extension flag, so every revision of a chip matches
    // one row.
    const std::uint32_t id = cidr & kChipIdMask;
    for (const ChipIdEntry& row : ChipIdTable)
        if (row.value == id)
            return row.chipIndex;
    return kChipNotRecognised;
}

const ChipIdEntry* ChipRow(std::int32_t chipIndex)
{
    // Checking both ends turns kChipNotRecognised and any index past the table into null.
    if (chipIndex < 0 || std::size_t(chipIndex) >= kChipCount)
        return nullptr;
    return &ChipIdTable[chipIndex];
}
