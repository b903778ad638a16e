// Our ROM-monitor server: the seven operations over serial ports, a table of
// open ports by handle, and the names delivered by the last scan. Any thread
// may call any operation; calls on one port are serialised.
#pragma once

#include "MonitorSession.h"
#include "PortNames.h"
#include "SambaServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RomMonitorServer final : public SambaServer {
public:
    using PortLister = std::function<std::vector<SystemPort>()>;

    explicit RomMonitorServer(MonitorTimeouts timeouts = {}, PortLister lister = ListSystemPorts);
    RomMonitorServer(const RomMonitorServer&) = delete;
    RomMonitorServer& operator=(const RomMonitorServer&) = delete;

    void SbScanPorts(std::uint8_t** list) override;
    void SbOpen(const std::uint8_t* name, std::int32_t* handle) override;
    void SbClose(std::int32_t handle) override;
    void SbReadWord(std::int32_t handle, std::int32_t* value, std::int32_t address, std::int32_t* error) override;
    void SbWriteWord(std::int32_t handle, std::int32_t value, std::int32_t address, std::int32_t* error) override;
    void SbWriteBlock(std::int32_t handle, std::int32_t address, const std::uint8_t* data, std::int32_t length,
                      std::int32_t* error) override;
    void SbGo(std::int32_t handle, std::int32_t address, std::int32_t* error) override;
    void SbReadBlock(std::int32_t handle, std::int32_t address, std::uint8_t* data, std::int32_t length,
                     std::int32_t* error) override;

    // Opens a port by its system path, whether a scan listed it or not (the
    // command line's --port). handle is 0 unless the monitor answered; the
    // result is a RomMonitorError.
    std::int32_t OpenPath(const std::string& path, std::int32_t* handle) override;
    // Every ROM monitor's port the system lists, by its path.
    std::vector<MonitorPort> MonitorPorts() override;

private:
    std::shared_ptr<MonitorSession> Find(std::int32_t handle);
    std::shared_ptr<MonitorSession> BlockSession(std::int32_t handle, bool haveData, std::int32_t length,
                                                 std::int32_t* error);
    std::int32_t Insert(std::shared_ptr<MonitorSession> session);

    const MonitorTimeouts m_timeouts;
    const PortLister m_lister;

    std::mutex m_mutex;  // guards the two maps and the handle counter, never held during device I/O
    std::map<std::int32_t, std::shared_ptr<MonitorSession>> m_ports;
    std::map<std::string, std::string> m_scanned;  // name from the last scan -> system path
    std::int32_t m_lastHandle = 0;
};

std::shared_ptr<RomMonitorServer> CreateRomMonitorServer(MonitorTimeouts timeouts = {});
