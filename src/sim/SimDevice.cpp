// Wiring of one simulated controller.
#include "SimDevice.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

// Runs inside the member initializer list, so a bad configuration throws std::invalid_argument
// before any member is built. An empty lockedRegions list or an empty image passes.
const SimConfig& Checked(const SimConfig& config)
{
    if (config.chip == nullptr)
        throw std::invalid_argument("no chip given");
    if (config.flashImage.size() > config.chip->flashSize)
        throw std::invalid_argument("flash image larger than the chip's flash");
    for (std::uint32_t region : config.lockedRegions)
        if (region >= config.chip->lockRegionCount)
            throw std::invalid_argument("lock region out of range");
    return config;
}

}  // namespace

// Members are built in declaration order, so m_config must stay declared first: the chip, the
// applet runner and the monitor all read this stored copy, not the caller's config.
SimDevice::SimDevice(const SimConfig& config)
    : m_config(Checked(config)),
      m_chip(*m_config.chip, m_config.cidr.value_or(m_config.chip->cidr)),
      m_applets(m_chip, m_config.appletFaults),
      m_monitor(m_chip, m_applets, m_config.monitorFaults)
{
    m_chip.Program(0, m_config.flashImage);
    for (std::uint32_t region : m_config.lockedRegions)
        m_chip.SetLocked(region, true);
}

}  // namespace sim
