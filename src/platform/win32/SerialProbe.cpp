// Whether a serial port can be had, on Windows: open it as our server does
// (exclusively) and let it go at once. The system refuses a port another
// program holds with "access denied"; a missing one is "not found".
#include "platform/SerialProbe.h"

#include "PortIds.h"
#include "Utf16.h"

#include <windows.h>

DeviceState ProbeSerialPort(const std::string& path)
{
    const HANDLE port = CreateFileW(Widen(ComDevicePath(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return DeviceState::Usable;
    }
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return DeviceState::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return DeviceState::Missing;
    default: return DeviceState::Other;
    }
}
