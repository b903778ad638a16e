// Telling an unplugged USB device from its errors and its presence (UsbRemoval.h).
#include "UsbRemoval.h"

namespace {

constexpr DWORD kErrorNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE, missing from mingw-w64's headers

bool IsGone(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case kErrorNoSuchDevice: return true;
    default: return false;
    }
}

}  // namespace

bool StillPresent(const std::wstring& devicePath)
{
    const HANDLE probe = CreateFileW(devicePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return true;
    }
    return !IsGone(GetLastError());
}

bool MeansRemoved(DWORD error, const std::wstring& devicePath)
{
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case kErrorNoSuchDevice: return true;
    // Also what our own cancel, or a device's fault, gives.
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED: return !StillPresent(devicePath);
    default: return false;
    }
}
