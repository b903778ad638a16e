// The session's discovery side: the server connection, the scan for the
// bootloader port, opening and closing it, and identifying the chip.
#include "SambaUpdater.h"

#include "platform/MessageBox.h"
#include "platform/RomMonitorError.h"
#include "platform/SystemError.h"

#include <cstring>
#include <string>

// Only ASCII a to z are upper-cased before the substring search, so a name containing
// \UsbSerial\Com3 anywhere in it matches, while a bare COM3 does not.
bool IsBootloaderPortName(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper.find("\\USBSERIAL\\COM") != std::string::npos;
}

// This rests on one scan, so it returns at most kPortSlots ports, in slot order, each with an
// empty usbPath.
std::vector<MonitorPort> SambaServer::MonitorPorts()
{
    PortSlots slots;
    SbScanPorts(slots.list);
    std::vector<MonitorPort> ports;
    for (int i = 0; i < kPortSlots; ++i)
        if (const char* name = slots.Name(i); name != nullptr && IsBootloaderPortName(name))
            ports.push_back({name, ""});
    return ports;
}

CSambaUpdater::CSambaUpdater(SambaServerFactory factory) : m_factory(std::move(factory)) {}

CSambaUpdater::~CSambaUpdater() = default;

bool CSambaUpdater::ConnectServer()
{
    // Kept whatever follows: a connection that failed is never tried again.
    m_server = std::make_unique<SambaConnection>();
    int errorCode = 0;
    if (m_server->CreateDispatch(m_factory, errorCode))
        return true;
    // When SystemErrorTextZh has no text for the code, the strerror text is shown instead.
    std::string text = SystemErrorTextZh(errorCode).value_or(std::strerror(errorCode));
    AfxMessageBox(text, MB_OK);
    return false;
}

// The bootloader ports of one scan, lowest slot first; false when there is
// no server to ask.
bool CSambaUpdater::Scan(std::vector<std::string>* names)
{
    // names is appended to and never cleared; a scan that finds no bootloader port still returns
    // true.
    if (m_server == nullptr && !ConnectServer())
        return false;
    PortSlots slots;
    m_server->SbScanPorts(slots.list);
    for (int i = 0; i < kPortSlots; ++i) {
        const char* found = slots.Name(i);
        if (found != nullptr && IsBootloaderPortName(found))
            names->emplace_back(found);
    }
    return true;
}

bool CSambaUpdater::FindBootloaderPort()
{
    std::vector<std::string> names;
    // The lowest-slot bootloader port wins. A failure to connect and an empty scan both give false
    // and leave m_portName as it was.
    if (!Scan(&names) || names.empty())
        return false;
    const std::string& name = names.front();
    m_portName = std::make_unique<char[]>(name.size() + 1);
    // The copy includes the terminator, hence size plus one bytes.
    std::memcpy(m_portName.get(), name.c_str(), name.size() + 1);
    return true;
}

std::vector<MonitorPort> CSambaUpdater::MonitorPorts()
{
    if (m_server == nullptr && !ConnectServer())
        return {};
    return m_server->MonitorPorts();
}

bool CSambaUpdater::OpenPort()
{
    // Needs an earlier successful FindBootloaderPort; without a stored name it returns false
    // without connecting.
    return m_portName != nullptr && OpenPort(m_portName.get());
}

bool CSambaUpdater::OpenPort(const std::string& name)
{
    if (m_server == nullptr && !ConnectServer())
        return false;
    // The trace name is recorded before the open, so it names the attempted port even when the
    // open fails.
    m_traceName = name;
    m_server->SbOpen(reinterpret_cast<const std::uint8_t*>(name.c_str()), &m_portHandle);
    return m_portHandle != 0;
}

std::int32_t CSambaUpdater::OpenPath(const std::string& path)
{
    if (m_server == nullptr && !ConnectServer())
        return kMonitorNotOpen;
    m_traceName = path;
    return m_server->OpenPath(path, &m_portHandle);
}

int CSambaUpdater::IdentifyChip()
{
    // Reset first, so a skipped read (no handle or no server) reports not-recognised with chip id
    // 0.
    m_chipIndex = kChipNotRecognised;
    m_chipId = 0;
    std::int32_t error = 0;
    if (m_portHandle != 0 && m_server != nullptr) {
        std::int32_t value = 0;
        m_server->SbReadWord(m_portHandle, &value, std::int32_t(kChipIdRegister), &error);
        m_chipId = std::uint32_t(value);
        m_chipIndex = ChipIndexOf(m_chipId);
    }
    if (error != 0)
        m_chipIndex = kChipNotRecognised;
    m_identifyError = error;
    return m_chipIndex;
}

void CSambaUpdater::ClosePort()
{
    if (m_portHandle != 0 && m_server != nullptr)
        m_server->SbClose(m_portHandle);
    // Cleared even without a server, so later calls that test m_portHandle skip the device.
    m_portHandle = 0;
}

void CSambaUpdater::ReleasePortAndServer()
{
    ClosePort();
    if (m_server != nullptr)
        m_server->ReleaseDispatch();
    m_server.reset();
}
