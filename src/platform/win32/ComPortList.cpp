// The serial ports of a Windows system: the present devices of the Ports
// class, each with its port name from the device's registry key and its USB
// ids from its hardware ids (a ROM monitor's holds VID_03EB&PID_6124).
#include "platform/SerialPortList.h"

#include "DeviceProperties.h"
#include "PortIds.h"
#include "Utf16.h"

#include <windows.h>

#include <setupapi.h>

namespace {

// GUID_DEVCLASS_PORTS: serial and parallel ports.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::optional<std::string> PortName(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return std::nullopt;
    wchar_t name[64] = {};
    DWORD type = 0, size = sizeof name - sizeof(wchar_t);
    const LONG result = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    std::string port = Narrow(name);
    // The class also holds printer ports (LPT1); only COM ports are serial.
    if (ComDevicePath(port) == port)
        return std::nullopt;
    return port;
}

}  // namespace

std::vector<SystemPort> ListSystemPorts()
{
    std::vector<SystemPort> ports;
    HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const std::optional<std::string> name = PortName(set, device);
        if (!name)
            continue;
        SystemPort port{*name, *name, {}, {}};
        if (const std::optional<UsbIds> ids = UsbIdsOfHardwareIds(MultiSzProperty(set, device, SPDRP_HARDWAREID))) {
            port.vendorId = ids->vendorId;
            port.productId = ids->productId;
            port.usbPath = UsbPathOfLocationPaths(MultiSzProperty(set, device, SPDRP_LOCATION_PATHS));
        }
        ports.push_back(std::move(port));
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}
