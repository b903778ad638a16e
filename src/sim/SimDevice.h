// One simulated printer controller: chip state, applet model and ROM monitor,
// built from a configuration. In-process tests feed its monitor directly.
#pragma once

#include "AppletRunner.h"
#include "Chip.h"
#include "Monitor.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct SimConfig {
    const ChipInfo* chip = nullptr;          // required
    std::optional<std::uint32_t> cidr;       // replaces the chip's id (an unknown or revised chip)
    std::vector<std::uint32_t> lockedRegions;  // locked at power-on
    std::vector<std::uint8_t> flashImage;    // flash content at power-on, from offset 0
    MonitorFaults monitorFaults;
    AppletFaults appletFaults;
};

class SimDevice {
public:
    explicit SimDevice(const SimConfig& config);
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    Chip& chip() { return m_chip; }
    Monitor& monitor() { return m_monitor; }

private:
    SimConfig m_config;
    Chip m_chip;
    AppletRunner m_applets;
    Monitor m_monitor;
};

}  // namespace sim
