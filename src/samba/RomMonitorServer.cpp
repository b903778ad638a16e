// The server operations: argument checks, the handle table and the scan's
// names here; the monitor conversation itself is MonitorSession's.
#include "RomMonitorServer.h"

#include "SambaConnection.h"
#include "platform/Trace.h"

#include <cstring>

// An empty lister falls back to ListSystemPorts. Any other lister is moved in and used for every
// scan and for MonitorPorts.
RomMonitorServer::RomMonitorServer(MonitorTimeouts timeouts, PortLister lister)
    : m_timeouts(timeouts), m_lister(lister ? std::move(lister) : PortLister(ListSystemPorts))
{
}

void RomMonitorServer::SbScanPorts(std::uint8_t** list)
{
    if (list == nullptr)
        return;
    // NamePorts puts monitor ports first and caps the list at kPortSlots, so slot i gets named[i]
    // when that entry exists.
    const std::vector<NamedPort> named = NamePorts(m_lister());
    std::map<std::string, std::string> scanned;
    for (int slot = 0; slot < kPortSlots; ++slot) {
        // A null slot is skipped and its name is not recorded, so that port cannot be opened by
        // name after this scan.
        if (list[slot] == nullptr)
            continue;
        // Slots without a name are cleared, so no earlier name is ever read back.
        const std::string name = std::size_t(slot) < named.size() ? named[std::size_t(slot)].name : std::string();
        std::memcpy(list[slot], name.c_str(), name.size() + 1);
        if (!name.empty())
            scanned[name] = named[std::size_t(slot)].path;
    }
    // The whole map is replaced under the lock. Only names from the latest scan can be opened, and
    // a port gone since the previous scan is forgotten.
    std::lock_guard lock(m_mutex);
    m_scanned = std::move(scanned);
}

std::vector<MonitorPort> RomMonitorServer::MonitorPorts()
{
    std::vector<MonitorPort> ports;
    // Unlike SbScanPorts, this lists monitor ports only, unnamed and without the slot cap, and it
    // leaves the scanned names alone.
    for (const SystemPort& port : m_lister())
        if (IsMonitorPort(port))
            ports.push_back({port.path, port.usbPath});
    return ports;
}

void RomMonitorServer::SbOpen(const std::uint8_t* name, std::int32_t* handle)
{
    if (handle == nullptr)
        return;
    *handle = 0;
    // A name with no terminator within kPortNameBytes is rejected before it is used as a C string,
    // and the handle stays 0.
    if (name == nullptr || ::strnlen(reinterpret_cast<const char*>(name), kPortNameBytes) == kPortNameBytes)
        return;
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_scanned.find(reinterpret_cast<const char*>(name));
        if (it == m_scanned.end())
            return;
        path = it->second;
    }
    // The error OpenPath returns is dropped here, so SbOpen reports failure only as a handle of 0.
    OpenPath(path, handle);
}

std::int32_t RomMonitorServer::OpenPath(const std::string& path, std::int32_t* handle)
{
    if (handle == nullptr)
        return kMonitorBadArgument;
    *handle = 0;
    RomMonitorError error = kMonitorOk;
    TraceLine("samba", path, '#', "open");
    std::unique_ptr<ByteLink> port = OpenSerialPort(path, error);
    if (port == nullptr) {
        TraceLine("samba", path, '#', std::string("open failed: ") + RomMonitorErrorText(error));
        return error;
    }
    auto session = std::make_shared<MonitorSession>(std::move(port), m_timeouts);
    session->SetTraceName(path);
    // The handshake runs before the session gets a handle, so every handle in the table belongs to
    // a port whose monitor answered. On failure the session is released on return and the handle
    // stays 0.
    if (const RomMonitorError normal = session->Normal(); normal != kMonitorOk) {
        TraceLine("samba", path, '#', std::string("no ROM monitor: ") + RomMonitorErrorText(normal));
        return normal;
    }
    *handle = Insert(std::move(session));
    TraceLine("samba", path, '#', "opened as handle " + std::to_string(*handle));
    return kMonitorOk;
}

// The port closes when the last call still using it has returned.
void RomMonitorServer::SbClose(std::int32_t handle)
{
    // Declared before the lock, closing is destroyed after the lock is released, so the session's
    // end never runs under m_mutex. A call that got the session from Find keeps it alive until it
    // returns.
    std::shared_ptr<MonitorSession> closing;
    std::lock_guard lock(m_mutex);
    if (const auto it = m_ports.find(handle); it != m_ports.end()) {
        closing = std::move(it->second);
        m_ports.erase(it);
        TraceLine("samba", closing->TraceName(), '#', "close");
    }
}

void RomMonitorServer::SbReadWord(std::int32_t handle, std::int32_t* value, std::int32_t address, std::int32_t* error)
{
    if (error == nullptr)
        return;
    if (value == nullptr) {
        *error = kMonitorBadArgument;
        return;
    }
    *value = 0;
    const auto session = Find(handle);
    std::uint32_t word = 0;
    *error = session ? session->ReadWord(std::uint32_t(address), word) : kMonitorNotOpen;
    if (*error == kMonitorOk)
        *value = std::int32_t(word);
}

void RomMonitorServer::SbWriteWord(std::int32_t handle, std::int32_t value, std::int32_t address, std::int32_t* error)
{
    if (error == nullptr)
        return;
    const auto session = Find(handle);
    *error = session ? session->WriteWord(std::uint32_t(address), std::uint32_t(value)) : kMonitorNotOpen;
}

// The checks a block transfer makes before it talks to the monitor: the
// session to use, or nothing with *error set. Zero bytes succeed without a
// word to the monitor: "S<addr>,0#" or "R<addr>,0#" would mean nothing to it.
std::shared_ptr<MonitorSession> RomMonitorServer::BlockSession(std::int32_t handle, bool haveData,
                                                               std::int32_t length, std::int32_t* error)
{
    // A null buffer is accepted only with length 0, and a negative length is rejected before the
    // handle is looked up.
    if (length < 0 || (!haveData && length > 0)) {
        *error = kMonitorBadArgument;
        return nullptr;
    }
    auto session = Find(handle);
    if (session == nullptr)
        *error = kMonitorNotOpen;
    else if (length == 0)
        *error = kMonitorOk;
    // Null comes back both for an error and for length 0, so the caller's if skips the transfer.
    // Length 0 on an unknown handle still reports kMonitorNotOpen.
    return length == 0 ? nullptr : session;
}

void RomMonitorServer::SbWriteBlock(std::int32_t handle, std::int32_t address, const std::uint8_t* data,
                                    std::int32_t length, std::int32_t* error)
{
    if (error == nullptr)
        return;
    if (const auto session = BlockSession(handle, data != nullptr, length, error))
        *error = session->SendBlock(std::uint32_t(address), {data, std::size_t(length)});
}

void RomMonitorServer::SbGo(std::int32_t handle, std::int32_t address, std::int32_t* error)
{
    if (error == nullptr)
        return;
    const auto session = Find(handle);
    *error = session ? session->Go(std::uint32_t(address)) : kMonitorNotOpen;
}

void RomMonitorServer::SbReadBlock(std::int32_t handle, std::int32_t address, std::uint8_t* data,
                                   std::int32_t length, std::int32_t* error)
{
    if (error == nullptr)
        return;
    if (const auto session = BlockSession(handle, data != nullptr, length, error))
        *error = session->ReadBlock(std::uint32_t(address), {data, std::size_t(length)});
}

std::shared_ptr<MonitorSession> RomMonitorServer::Find(std::int32_t handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_ports.find(handle);
    // The copy shares ownership, so the session outlives an SbClose made while the caller is still
    // using it.
    return it == m_ports.end() ? nullptr : it->second;
}

// Handles count up from 1, skip 0 and those in use, and wrap.
std::int32_t RomMonitorServer::Insert(std::shared_ptr<MonitorSession> session)
{
    std::lock_guard lock(m_mutex);
    // From INT32_MAX the next candidate is 1. If 1 is in use, 2 is tried, and so on.
    do
        m_lastHandle = m_lastHandle == INT32_MAX ? 1 : m_lastHandle + 1;
    while (m_ports.count(m_lastHandle) != 0);
    m_ports.emplace(m_lastHandle, std::move(session));
    return m_lastHandle;
}

std::shared_ptr<RomMonitorServer> CreateRomMonitorServer(MonitorTimeouts timeouts)
{
    return std::make_shared<RomMonitorServer>(timeouts);
}

std::shared_ptr<SambaServer> CreateBuiltinSambaServer(int& errorCode)
{
    errorCode = 0;
    // errorCode is set to 0 before the server is made, and nothing here changes it afterwards.
    return CreateRomMonitorServer();
}
