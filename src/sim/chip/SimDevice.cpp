// Wiring of one simulated controller.
#include "SimDevice.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

// Validates the whole configuration before any member is built, throwing std::invalid_argument on
// the first problem; it returns the same configuration so that it can run inside m_config's
// initializer.
const SimConfig& Checked(const SimConfig& config)
{
    if (config.chip == nullptr)
        throw std::invalid_argument("no chip given");
    if (config.flashImage.size() > config.chip->flashSize)
        throw std::invalid_argument("flash image larger than the chip's flash");
    // The size override is checked here so that the constructor can dereference WithLockRegions'
    // result without testing it.
    const std::optional<ChipInfo> info = WithLockRegions(*config.chip, config.lockRegionSize);
    if (!info)
        throw std::invalid_argument("lock regions must be whole pages that divide the flash");
    // Region indices are checked against the count after any override, so a different region size
    // changes which indices are accepted.
    for (std::uint32_t region : config.lockedRegions)
        if (region >= info->lockRegionCount)
            throw std::invalid_argument("lock region out of range");
    return config;
}

// Deterministic noise, so that a failing run can be repeated byte for byte.
void PutOldFirmware(Chip& chip)
{
    std::vector<std::uint8_t> bytes(chip.Info().flashSize);
    // A fixed seed makes the xorshift sequence, and so the whole flash, identical on every run.
    std::uint32_t state = 0x2545F491;
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = std::uint8_t(state);
    }
    chip.Program(0, bytes);
    for (std::uint32_t region = 0; region < chip.Info().lockRegionCount; ++region)
        chip.SetLocked(region, true);
}

}  // namespace

std::optional<ChipInfo> WithLockRegions(const ChipInfo& chip, std::optional<std::uint32_t> lockRegionSize)
{
    ChipInfo info = chip;
    if (!lockRegionSize)
        return info;
    // For example, a 256-byte page, 256 KB of flash and a 16384-byte size give 16 regions; a size
    // of 100 is rejected because it is not a whole number of pages.
    if (*lockRegionSize == 0 || *lockRegionSize % chip.pageSize != 0 || chip.flashSize % *lockRegionSize != 0)
        return std::nullopt;
    info.lockRegionSize = *lockRegionSize;
    info.lockRegionCount = chip.flashSize / *lockRegionSize;
    return info;
}

// Members are built in declaration order, so m_config is validated before m_info and the parts
// that use it.
SimDevice::SimDevice(const SimConfig& config)
    : m_config(Checked(config)),
      m_info(*WithLockRegions(*m_config.chip, m_config.lockRegionSize)),
      m_chip(m_info, m_config.cidr.value_or(m_info.cidr)),
      m_flash(m_chip, m_config.controllerFaults),
      m_bus(m_chip, m_flash),
      m_core(m_chip, m_flash, m_config.instructionBudget),
      m_applets(m_chip, m_config.appletFaults, &m_core),
      m_monitor(m_bus, m_applets, m_config.monitorFaults)
{
    if (m_config.romStackTop)
        m_chip.SetRomStackTop(*m_config.romStackTop);
    if (m_config.uniqueId)
        m_chip.SetUniqueId(*m_config.uniqueId);
    // The old firmware goes in first so that flashImage and lockedRegions then apply on top of it.
    if (m_config.oldFirmware)
        PutOldFirmware(m_chip);
    m_chip.Program(0, m_config.flashImage);
    for (std::uint32_t region : m_config.lockedRegions)
        m_chip.SetLocked(region, true);
    if (m_config.bootFromFlash)
        m_chip.SetGpnvm(1, true);
    if (m_config.watchdogMode)
        m_core.PresetWatchdogMode(*m_config.watchdogMode);
}

}  // namespace sim
