// The firmware image the session holds, and what the update derives from it.
#include "SambaUpdater.h"

#include "FirmwareImage.h"

void CSambaUpdater::SetFirmware(std::unique_ptr<std::uint8_t[]> block, std::uint32_t length)
{
    m_firmware = std::move(block);
    m_firmwareLength = m_firmware != nullptr ? length : 0;
}

// The lock regions the image reaches into, from region 0 on.
std::uint32_t CSambaUpdater::ImageRegions(std::uint32_t regionSize) const
{
    return std::uint32_t((std::uint64_t(m_firmwareLength) + regionSize - 1) / regionSize);
}

std::optional<std::string> CSambaUpdater::FirmwareProblem() const
{
    const ChipIdEntry* chip = ChipRow(m_chipIndex);
    if (chip == nullptr || m_firmware == nullptr)
        return std::nullopt;
    return VectorTableProblem({m_firmware.get(), m_firmwareLength}, *chip);
}
