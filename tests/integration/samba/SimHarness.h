// Our server against the simulated printer behind a pseudo-terminal, the pty
// listed as the ROM monitor's USB port.
#pragma once

#include "sim/transport/PtyServer.h"
#include "samba/SambaUpdater.h"
#include "samba/RomMonitorServer.h"
#include "sim/chip/SimDevice.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <chrono>
#include <cstring>
#include <cstdint>
#include <functional>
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
    // prepare sees the chip before the simulator's thread starts.
    explicit SimOnPty(const sim::SimConfig& config, bool timing = false,
                      MonitorTimeouts timeouts = QuickTimeouts(), const std::function<void(sim::Chip&)>& prepare = {})
        : device(config), pty(device.monitor(), timing), server(timeouts, ListAsMonitor(pty.SlavePath()))
    {
        if (prepare)
            prepare(device.chip());
        pty.Start();
    }

    // Scans and opens the monitor's port by the name the scan gave it.
    std::int32_t Open() { return OpenFirstScanned(server); }

    sim::SimDevice device;
    sim::PtyServer pty;
    RomMonitorServer server;
};

// The simulated printer behind a pseudo-terminal, and a server factory that
// hands the route our server in front of it.
class RouteOnSim {
public:
    RouteOnSim(const sim::SimConfig& config, bool timing, MonitorTimeouts timeouts = {})
        : device(config), pty(device.monitor(), timing), m_timeouts(timeouts)
    {
        pty.Start();
    }

    SambaServerFactory Factory() const
    {
        return [path = pty.SlavePath(), timeouts = m_timeouts](int&) {
            return std::make_shared<RomMonitorServer>(timeouts, ListAsMonitor(path));
        };
    }

    // Discovery and identification as the dialog's timer does them.
    int Connect(CSambaUpdater& samba)
    {
        if (!samba.FindBootloaderPort())
            return -2;
        return samba.OpenPort() ? samba.IdentifyChip() : -3;
    }

    sim::SimDevice device;
    sim::PtyServer pty;

private:
    MonitorTimeouts m_timeouts;
};

// A pattern that starts like firmware (the route refuses an image that
// cannot start on the chip); shorter than a vector table, just the pattern.
inline std::vector<std::uint8_t> Image(std::size_t size)
{
    std::vector<std::uint8_t> image = Pattern<Bytes>(size, 31);
    if (size >= 8)
        WriteVectorTable(image.data(), size);
    return image;
}

inline void Load(CSambaUpdater& samba, const std::vector<std::uint8_t>& image)
{
    auto block = std::make_unique<std::uint8_t[]>(image.size());
    if (!image.empty())
        std::memcpy(block.get(), image.data(), image.size());
    samba.SetFirmware(std::move(block), std::uint32_t(image.size()));
    samba.SetAppletDir(VERDANE_SIM_APPLET_DIR);  // the stand-ins, for their faults
}

}  // namespace simharness
