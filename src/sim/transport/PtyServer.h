// The simulated monitor behind a pseudo-terminal: the host opens SlavePath()
// as it would open /dev/ttyACM0. Both ends are in raw mode.
#pragma once

#include "FdServer.h"
#include "sim/chip/Monitor.h"
#include "UniqueFd.h"

#include <atomic>
#include <memory>
#include <string>

namespace sim {

class PtyServer {
public:
    // Opens the pair; throws std::system_error when the system has none to give.
    explicit PtyServer(Monitor& monitor, bool timing = false);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    void Start();
    void Stop();
    // The cable is pulled: serving stops and the master closes, so the host
    // reads EIO or a hang-up. Also what the monitor's unplug fault does.
    void Unplug();
    bool Unplugged() const { return m_server->Unplugged() || m_pulled.load(); }
    Micros ModelledTime() const { return m_server->ModelledTime(); }

private:
    UniqueFd m_master;
    std::string m_slavePath;
    std::unique_ptr<FdServer> m_server;
    std::atomic<bool> m_pulled{false};
};

// Raw mode: no echo, no line editing, no character translation, 8 bits.
// On a pseudo-terminal's master this sets the slave's line discipline too.
bool MakeRaw(int fd);

}  // namespace sim
