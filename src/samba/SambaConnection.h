// A connection to the ROM-monitor server, in the manner of an automation
// client: it may hold a server or none. Through a connection that holds none,
// every call does nothing and writes none of its out-parameters.
#pragma once

#include "SambaServer.h"

#include <functional>
#include <memory>
#include <string>

// Makes a server; on failure returns null and sets errorCode (an errno value).
using SambaServerFactory = std::function<std::shared_ptr<SambaServer>(int& errorCode)>;

class SambaConnection {
public:
    SambaConnection() = default;

    // Connects to a new server from factory; false (and errorCode set) when
    // it can't be made.
    bool CreateDispatch(const SambaServerFactory& factory, int& errorCode);
    void ReleaseDispatch() { m_server.reset(); }
    bool HoldsServer() const { return m_server != nullptr; }

    void SbScanPorts(std::uint8_t** list);
    void SbOpen(const std::uint8_t* name, std::int32_t* handle);
    void SbClose(std::int32_t handle);
    void SbReadWord(std::int32_t handle, std::int32_t* value, std::int32_t address, std::int32_t* error);
    void SbWriteWord(std::int32_t handle, std::int32_t value, std::int32_t address, std::int32_t* error);
    void SbWriteBlock(std::int32_t handle, std::int32_t address, const std::uint8_t* data,
                      std::int32_t length, std::int32_t* error);
    void SbGo(std::int32_t handle, std::int32_t address, std::int32_t* error);
    void SbReadBlock(std::int32_t handle, std::int32_t address, std::uint8_t* data, std::int32_t length,
                     std::int32_t* error);
    // A RomMonitorError; kMonitorNotOpen, handle untouched, without a server.
    std::int32_t OpenPath(const std::string& path, std::int32_t* handle);
    // None without a server.
    std::vector<MonitorPort> MonitorPorts();

private:
    // Shared with the factory that made it (tests hand out one server to
    // several connections).
    std::shared_ptr<SambaServer> m_server;
};

// The built-in server (the ROM-monitor protocol over serial ports).
std::shared_ptr<SambaServer> CreateBuiltinSambaServer(int& errorCode);
