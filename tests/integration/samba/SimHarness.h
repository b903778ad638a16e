// Our server against the simulated printer behind a pseudo-terminal, the pty
// listed as the ROM monitor's USB port.
#pragma once

#include "PtyServer.h"
#include "RomMonitorServer.h"
#include "SimDevice.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simharness {

using namespace std::chrono_literals;

// Short bounds, so that a silent device fails quickly.
inline MonitorTimeouts QuickTimeouts()
{
    MonitorTimeouts t;
    t.reply = 500ms;
    t.go = 3s;
    return t;
}

inline sim::SimConfig Config(const char* chip, sim::MonitorFaults faults = {})
{
    sim::SimConfig config;
    config.chip = sim::FindChip(chip);
    config.monitorFaults = faults;
    return config;
}

// Faults by command number; the mode switch at open is command 1.
inline sim::MonitorFaults Silent(std::uint32_t from)
{
    sim::MonitorFaults f;
    f.silentFrom = from;
    return f;
}

inline sim::MonitorFaults Garbage(std::uint32_t from)
{
    sim::MonitorFaults f;
    f.garbageFrom = from;
    return f;
}

inline sim::MonitorFaults UnplugAfter(std::uint32_t after)
{
    sim::MonitorFaults f;
    f.unplugAfter = after;
    return f;
}

// The lister our server scans with: the simulator's pty as 03EB:6124.
inline RomMonitorServer::PortLister ListAsMonitor(std::string path)
{
    return [path] { return std::vector<SystemPort>{{path, "pts", kMonitorVendorId, kMonitorProductId}}; };
}

class SimOnPty {
public:
    explicit SimOnPty(const sim::SimConfig& config, bool timing = false,
                      MonitorTimeouts timeouts = QuickTimeouts())
        : device(config), pty(device.monitor(), timing), server(timeouts, ListAsMonitor(pty.SlavePath()))
    {
        pty.Start();
    }

    // Scans and opens the monitor's port by the name the scan gave it.
    std::int32_t Open()
    {
        std::uint8_t buffers[kPortSlots][kPortNameBytes] = {};
        std::uint8_t* list[kPortSlots];
        for (int i = 0; i < kPortSlots; ++i)
            list[i] = buffers[i];
        server.SbScanPorts(list);
        std::int32_t handle = 0;
        server.SbOpen(buffers[0], &handle);
        return handle;
    }

    sim::SimDevice device;
    sim::PtyServer pty;
    RomMonitorServer server;
};

}  // namespace simharness
