// A stand-in for setupapi.dll, for the Wine tests only: Wine lists no devices
// through SetupAPI, so this answers the Ports class and the USB device
// interface enumerations our programs make with the devices the test lists
// (TestDevices.h). Loaded instead of the system's only from the test's
// program folder with WINEDLLOVERRIDES=setupapi=n; the programs' own code
// path is the one they take on Windows.
#define _SETUPAPI_
#include "TestDevices.h"

#include <windows.h>

#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// GUID_DEVCLASS_PORTS and GUID_DEVINTERFACE_USB_DEVICE.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kUsbDeviceInterface = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

// What an HDEVINFO points to: the devices of one class as the file had them.
struct DeviceSet {
    GUID guid;
    std::vector<TestDevice> devices;
};

DeviceSet* SetOf(HDEVINFO set)
{
    return static_cast<DeviceSet*>(set);
}

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// A device entry's index is kept in its Reserved field, as the real one keeps a pointer.
const TestDevice* DeviceOf(HDEVINFO set, ULONG_PTR index)
{
    DeviceSet* devices = SetOf(set);
    return devices != nullptr && index < devices->devices.size() ? &devices->devices[index] : nullptr;
}

}  // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR, HWND, DWORD flags)
{
    // Every other class (all classes too) has no devices here.
    auto* set = new DeviceSet{classGuid != nullptr ? *classGuid : GUID{}, {}};
    if (classGuid == nullptr)
        return set;
    const bool interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
    for (TestDevice& device : ReadTestDevices()) {
        const bool wanted = interfaces ? device.usb && IsEqualGUID(*classGuid, kUsbDeviceInterface)
                                       : !device.usb && IsEqualGUID(*classGuid, kPortsClass);
        if (wanted)
            set->devices.push_back(std::move(device));
    }
    return set;
}

WINBOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    delete SetOf(set);
    return TRUE;
}

WINBOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data)
{
    if (DeviceOf(set, index) == nullptr)
        return Fail(ERROR_NO_MORE_ITEMS);
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    data->ClassGuid = SetOf(set)->guid;
    data->DevInst = index + 1;
    data->Reserved = index;
    return TRUE;
}

WINBOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* guid, DWORD index,
                                           PSP_DEVICE_INTERFACE_DATA data)
{
    if (guid == nullptr || !IsEqualGUID(*guid, kUsbDeviceInterface) || DeviceOf(set, index) == nullptr)
        return Fail(ERROR_NO_MORE_ITEMS);
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    data->InterfaceClassGuid = *guid;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = index;
    return TRUE;
}

WINBOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                PDWORD required, PSP_DEVINFO_DATA)
{
    const TestDevice* device = data ? DeviceOf(set, data->Reserved) : nullptr;
    if (device == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const DWORD needed =
        DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (device->name.size() + 1) * sizeof(wchar_t));
    if (required != nullptr)
        *required = needed;
    if (detail == nullptr || size < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return Fail(ERROR_INVALID_USER_BUFFER);
    std::wmemcpy(detail->DevicePath, device->name.c_str(), device->name.size() + 1);
    return TRUE;
}

// Only the hardware ids, as a list of strings.
WINBOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                                 PBYTE buffer, DWORD size, PDWORD required)
{
    const TestDevice* device = data ? DeviceOf(set, data->Reserved) : nullptr;
    if (device == nullptr || property != SPDRP_HARDWAREID || device->hardwareId.empty())
        return Fail(ERROR_INVALID_DATA);
    std::wstring ids = device->hardwareId;
    ids.push_back(L'\0');  // the list's end; the string's own comes with c_str()
    const DWORD needed = DWORD((ids.size() + 1) * sizeof(wchar_t));
    if (type != nullptr)
        *type = REG_MULTI_SZ;
    if (required != nullptr)
        *required = needed;
    if (buffer == nullptr || size < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, ids.c_str(), needed);
    return TRUE;
}

// The device's key holds its port name; a volatile key of the test user's.
HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD, DWORD, DWORD keyType, REGSAM access)
{
    const TestDevice* device = data ? DeviceOf(set, data->Reserved) : nullptr;
    if (device == nullptr || keyType != DIREG_DEV) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    const std::wstring path = L"Software\\VerdaneTestDevices\\" + device->name;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, access | KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(device->name.c_str()),
                   DWORD((device->name.size() + 1) * sizeof(wchar_t)));
    return key;
}

// Asked for by the system's own user32 (display devices): the stand-in knows
// no device properties, so that a program's windows load with it too.
WINBOOL WINAPI SetupDiGetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, DWORD,
                                         PDWORD, DWORD)
{
    return Fail(ERROR_NOT_FOUND);
}

}  // extern "C"
