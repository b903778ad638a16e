// Our server in front of a scripted pseudo-terminal: short time-outs so that
// failures come quickly, and the pty listed as a ROM-monitor USB port.
#pragma once

#include "PtyPeer.h"
#include "samba/RomMonitorServer.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using namespace std::chrono_literals;

inline MonitorTimeouts TestTimeouts()
{
    MonitorTimeouts t;
    t.reply = 500ms;
    t.go = 3000ms;
    t.settle = 30ms;
    t.minBytesPerSecond = 10'000'000;
    return t;
}

// A word as the monitor sends it: four raw bytes, little-endian.
inline std::string Word(std::uint32_t value)
{
    return {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF), char(value >> 24 & 0xFF)};
}

inline Exchange ModeSwitch()
{
    return {"N#", "\n\r"};
}

// The generous upper bound within which any failing call must have returned.
constexpr auto kFailureBound = 5s;

class ServerOnPty {
public:
    explicit ServerOnPty(std::vector<Exchange> script = {})
        : ports{{peer.SlavePath(), "pts", kMonitorVendorId, kMonitorProductId}},
          server(TestTimeouts(), [this] { return ports; })
    {
        peer.Add(std::move(script));
    }

    // Scans and opens the first name the scan delivered.
    std::int32_t OpenScanned() { return OpenFirstScanned(server); }

    PtyPeer peer;
    std::vector<SystemPort> ports;
    RomMonitorServer server;
};
