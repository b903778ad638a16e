// Calls through the connection go to the server it holds, if any.
#include "SambaConnection.h"

#include "platform/RomMonitorError.h"

// The factory is used when it holds a target, the built-in server otherwise. The result is true
// exactly when a server is now held, and any server held before is replaced.
bool SambaConnection::CreateDispatch(const SambaServerFactory& factory, int& errorCode)
{
    // Cleared first so that a successful call never reports a code left over from the caller.
    errorCode = 0;
    m_server = factory ? factory(errorCode) : CreateBuiltinSambaServer(errorCode);
    // A factory that returns null without setting a code still yields a non-zero code, here -1, so
    // failure and a code of 0 never go together.
    if (m_server == nullptr && errorCode == 0)
        errorCode = -1;
    return m_server != nullptr;
}

void SambaConnection::SbScanPorts(std::uint8_t** list)
{
    // Without a server nothing is written through list, so slots the caller cleared beforehand
    // read as empty names.
    if (m_server)
        m_server->SbScanPorts(list);
}

void SambaConnection::SbOpen(const std::uint8_t* name, std::int32_t* handle)
{
    if (m_server)
        m_server->SbOpen(name, handle);
}

void SambaConnection::SbClose(std::int32_t handle)
{
    if (m_server)
        m_server->SbClose(handle);
}

void SambaConnection::SbReadWord(std::int32_t handle, std::int32_t* value, std::int32_t address,
                                 std::int32_t* error)
{
    if (m_server)
        m_server->SbReadWord(handle, value, address, error);
}

void SambaConnection::SbWriteWord(std::int32_t handle, std::int32_t value, std::int32_t address,
                                  std::int32_t* error)
{
    if (m_server)
        m_server->SbWriteWord(handle, value, address, error);
}

void SambaConnection::SbWriteBlock(std::int32_t handle, std::int32_t address, const std::uint8_t* data,
                                   std::int32_t length, std::int32_t* error)
{
    if (m_server)
        m_server->SbWriteBlock(handle, address, data, length, error);
}

void SambaConnection::SbGo(std::int32_t handle, std::int32_t address, std::int32_t* error)
{
    if (m_server)
        m_server->SbGo(handle, address, error);
}

void SambaConnection::SbReadBlock(std::int32_t handle, std::int32_t address, std::uint8_t* data, std::int32_t length,
                                  std::int32_t* error)
{
    if (m_server)
        m_server->SbReadBlock(handle, address, data, length, error);
}

std::int32_t SambaConnection::OpenPath(const std::string& path, std::int32_t* handle)
{
    return m_server ? m_server->OpenPath(path, handle) : kMonitorNotOpen;
}

std::vector<MonitorPort> SambaConnection::MonitorPorts()
{
    // Forwards to the held server, whose own or default MonitorPorts then decides the list.
    return m_server ? m_server->MonitorPorts() : std::vector<MonitorPort>{};
}
