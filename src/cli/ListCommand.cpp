// verdane-cli list: the printers present on both routes.
#include "Commands.h"
#include "DeviceAccess.h"
#include "ExitCodes.h"

#include "SambaConnection.h"
#include "SambaUpdater.h"
#include "UsbDeviceLayer.h"
#include "UsbUpdater.h"

#include <cstdio>

namespace {

// The chip's name behind a monitor port, or why it could not be had.
std::string ChipName(SambaConnection& server, const std::string& port)
{
    std::int32_t handle = 0, value = 0, error = 0;
    server.SbOpen(reinterpret_cast<const std::uint8_t*>(port.c_str()), &handle);
    if (handle == 0) {
        const std::string path = SystemPathOfPortName(port);
        const std::string state = ListedState(path.empty() ? DeviceState::Missing : ProbeSerialPort(path));
        return state.empty() ? "(does not answer)" : state;
    }
    server.SbReadWord(handle, &value, std::int32_t(kChipIdRegister), &error);
    server.SbClose(handle);
    if (error != 0)
        return "(chip id unreadable)";
    if (const int chip = ChipIndexOf(std::uint32_t(value)); chip >= 0)
        return ChipIdTable[chip].name;
    char unknown[48];
    std::snprintf(unknown, sizeof unknown, "(unknown chip 0x%08X)", std::uint32_t(value));
    return unknown;
}

int ListMonitorPorts()
{
    SambaConnection server;
    int error = 0;
    if (!server.CreateDispatch(error))
        return 0;
    PortSlots slots;
    server.SbScanPorts(slots.list);
    int found = 0;
    for (int i = 0; i < kPortSlots; ++i) {
        const char* slot = slots.Name(i);
        if (slot == nullptr || !IsBootloaderPortName(slot))
            continue;
        const std::string name(slot);
        std::printf("samba  %s  %s\n", name.c_str(), ChipName(server, name).c_str());
        ++found;
    }
    return found;
}

// Whether the update device can be opened now: opened and let go at once.
std::string UsbState(UsbDeviceLayer& layer, const std::string& path)
{
    UsbOpenError why = UsbOpenError::None;
    const UsbHandle handle = layer.Open(path, &why);
    if (handle != INVALID_HANDLE_VALUE) {
        layer.Close(handle);
        return "";
    }
    const std::string state = ListedState(StateOf(why));
    return state.empty() ? "" : "  " + state;
}

int ListUsbDevices()
{
    std::shared_ptr<UsbDeviceLayer> layer = CreateSystemUsbLayer();
    std::vector<std::optional<std::string>> paths;
    if (!layer->ListInterfaces(paths))
        return 0;
    int found = 0;
    for (const auto& path : paths) {
        if (!path)
            continue;
        if (IsUpdatablePath(*path)) {
            std::printf("usb    %s  update device%s\n", path->c_str(), UsbState(*layer, *path).c_str());
            ++found;
        } else if (IsCandidatePath(*path)) {
            std::printf("usb    %s  (not updatable)\n", path->c_str());
        }
    }
    return found;
}

}  // namespace

int RunList()
{
    const int found = ListMonitorPorts() + ListUsbDevices();
    if (found == 0)
        std::fprintf(stderr, "no printer in update mode found\n");
    return found > 0 ? kExitOk : kExitNoPrinter;
}
