/*
 * Maps the chip identifier register to a row of a fixed chip table and drives the updater's
 * connection life. It connects on demand, takes the first bootloader port a scan lists, reads the
 * identifier through the open handle, and closes the port before the server is released.
 */
#include "SambaUpdater.h"

#include "MessageBox.h"
#include "SystemError.h"

#include <cctype>
#include <cstring>
#include <string>

// ChipIndexOf compares each row's first column with the masked register value and returns that
// row's second column.
const ChipIdEntry ChipIdTable[6] = {
    {0x28AA0760, 0, "AT91SAM3S2C"},
    {0x28A00960, 1, "AT91SAM3S4C"},
    {0x28AB0A60, 2, "AT91SAM3S8C"},
    {0x28AB07E0, 3, "AT91SAM4S2C"},
    {0x28AB09E0, 4, "AT91SAM4S4C"},
    {0x28AC0AE0, 5, "AT91SAM4S8C"},
};

bool IsBootloaderPortName(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper.find("\\USBSERIAL\\COM") != std::string::npos;
}

int ChipIndexOf(std::uint32_t cidr)
{
    // Bits outside kChipIdMask are ignored, so register values that differ only there give the
    // same index.
    const std::uint32_t id = cidr & kChipIdMask;
    for (const ChipIdEntry& row : ChipIdTable)
        if (row.value == id)
            return row.chipIndex;
    // -1 means no row matched; IdentifyChip reports the same value when the read fails.
    return -1;
}

CSambaUpdater::~CSambaUpdater() = default;

bool CSambaUpdater::ConnectServer()
{
    // Kept whatever follows: a connection that failed is never tried again.
    m_server = std::make_unique<SambaConnection>();
    int errorCode = 0;
    if (m_server->CreateDispatch(errorCode))
        return true;
    std::string text = SystemErrorTextZh(errorCode).value_or(std::strerror(errorCode));
    AfxMessageBox(text, MB_OK);
    return false;
}

bool CSambaUpdater::FindBootloaderPort()
{
    if (m_server == nullptr && !ConnectServer())
        return false;

    PortSlots slots;
    m_server->SbScanPorts(slots.list);

    for (int i = 0; i < kPortSlots; ++i) {
        const char* found = slots.Name(i);
        // Unterminated slots and non-bootloader names are skipped; the first remaining slot is
        // taken.
        if (found == nullptr || !IsBootloaderPortName(found))
            continue;
        const std::string name(found);
        m_portName = std::make_unique<char[]>(name.size() + 1);
        std::memcpy(m_portName.get(), name.c_str(), name.size() + 1);
        return true;
    }
    return false;
}

int CSambaUpdater::IdentifyChip()
{
    m_chipIndex = -1;
    std::int32_t error = 0;
    if (m_portHandle != 0 && m_server != nullptr) {
        std::int32_t value = 0;
        m_server->SbReadWord(m_portHandle, &value, std::int32_t(kChipIdRegister), &error);
        m_chipIndex = ChipIndexOf(std::uint32_t(value));
    }
    if (error != 0)
        m_chipIndex = -1;
    m_identifyError = error;
    return m_chipIndex;
}

void CSambaUpdater::ReleasePortAndServer()
{
    // The port is closed while the server it goes through is still held.
    if (m_portHandle != 0 && m_server != nullptr)
        m_server->SbClose(m_portHandle);
    m_portHandle = 0;
    if (m_server != nullptr)
        m_server->ReleaseDispatch();
    m_server.reset();
}
