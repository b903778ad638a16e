// One simulated printer controller: chip state, flash controller, emulated
// core, ROM monitor and the stand-in applet model, built from a
// configuration. In-process tests feed its monitor directly.
#pragma once

#include "AppletRunner.h"
#include "Bus.h"
#include "Chip.h"
#include "sim/cortex/CortexCore.h"
#include "sim/cortex/FlashController.h"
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
    // An old firmware at power-on: the whole flash random bytes (the same on
    // every run) and every region locked; flashImage and lockedRegions apply on top.
    bool oldFirmware = false;
    // The boot-from-flash bit (GPNVM 1) set at power-on: a firmware that
    // jumped to the monitor left the chip so.
    bool bootFromFlash = false;
    // WDT_MR already written at power-on (its one write used up before any
    // applet runs); empty: still at its reset state.
    std::optional<std::uint32_t> watchdogMode;
    MonitorFaults monitorFaults;
    AppletFaults appletFaults;         // the stand-in applets only
    ControllerFaults controllerFaults;  // the flash controller, under any code
    std::uint64_t instructionBudget = kDefaultInstructionBudget;  // per G, on the emulated core
    // Word 0 of the boot ROM, the monitor's initial stack pointer, in place
    // of the chip table's (a monitor whose stack sits near the top of SRAM).
    std::optional<std::uint32_t> romStackTop;
    // Lock regions of this many bytes instead of the chip table's: a part
    // whose flash controller describes other regions than a host expects.
    std::optional<std::uint32_t> lockRegionSize;
    // The chip's 128-bit unique identifier; none: one made from its chip id.
    std::optional<UniqueIdBytes> uniqueId;
};

// The chip table's row with lock regions of lockRegionSize bytes (none: the
// row's own); nothing when those are not whole pages that divide the flash.
std::optional<ChipInfo> WithLockRegions(const ChipInfo& chip, std::optional<std::uint32_t> lockRegionSize);

class SimDevice {
public:
    explicit SimDevice(const SimConfig& config);
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    Chip& chip() { return m_chip; }
    Bus& bus() { return m_bus; }
    Monitor& monitor() { return m_monitor; }
    CortexCore& core() { return m_core; }

private:
    SimConfig m_config;
    ChipInfo m_info;  // the table's row, with the configuration's changes
    Chip m_chip;
    FlashController m_flash;
    Bus m_bus;
    CortexCore m_core;
    AppletRunner m_applets;
    Monitor m_monitor;
};

}  // namespace sim
