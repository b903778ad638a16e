// verdane-cli list: the printers present on both routes, by the names
// --port and --device take.
#include "Commands.h"
#include "Console.h"
#include "DeviceAccess.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "Route.h"

#include "samba/SambaUpdater.h"
#include "platform/UsbDeviceLayer.h"
#include "usb/UsbUpdater.h"
#include "usb/UsbTrace.h"

#include <cstdio>

namespace {

// The chip behind a monitor port and its own identifier (when our flash
// applet can read it), or why they could not be had.
std::string ChipText(CSambaUpdater& samba, const std::string& path)
{
    if (samba.OpenPath(path) != 0 || samba.PortHandle() == 0) {
        const std::string state = ListedState(ProbeSerialPort(path));
        return state.empty() ? "(does not answer)" : state;
    }
    samba.IdentifyChip();
    std::string text;
    if (samba.IdentifyError() != 0) {
        text = "(chip id unreadable)";
    } else if (const ChipIdEntry* row = ChipRow(samba.ChipIndex())) {
        text = row->name;
        if (samba.ReadChipFacts() && !samba.Facts().uniqueId.empty())
            text += "  id " + samba.Facts().uniqueId;
    } else {
        char unknown[48];
        std::snprintf(unknown, sizeof unknown, "(unknown chip 0x%08X)", samba.ChipId());
        text = unknown;
    }
    samba.ClosePort();
    return text;
}

// "samba  /dev/ttyACM0  AT91SAM4S4C  id <32 hex digits>  at usb 1-3"
int ListMonitorPorts()
{
    CSambaUpdater samba;
    int found = 0;
    for (const MonitorPort& port : samba.MonitorPorts()) {
        ConsoleLine(std::string(RouteName(Route::Samba)) + "  " + port.path + "  " + ChipText(samba, port.path) +
                    (port.usbPath.empty() ? "" : "  at usb " + port.usbPath));
        ++found;
    }
    samba.ReleasePortAndServer();
    return found;
}

// Whether the update device can be opened now: opened and let go at once.
std::string UsbState(UsbDeviceLayer& layer, const std::string& path)
{
    UsbOpenError why = UsbOpenError::None;
    const UsbHandle handle = layer.Open(path, &why);
    if (handle != kNoUsbHandle) {
        layer.Close(handle);
        return "";
    }
    const std::string state = ListedState(StateOf(why));
    return state.empty() ? "" : "  " + state;
}

int ListUsbDevices()
{
    std::shared_ptr<UsbDeviceLayer> layer = CreateRouteUsbLayer();
    std::vector<std::optional<std::string>> paths;
    if (!layer->ListInterfaces(paths))
        return 0;
    int found = 0;
    for (const auto& path : paths) {
        if (!path)
            continue;
        if (IsUpdatablePath(*path)) {
            const std::string usbPath = layer->Facts(*path).usbPath;
            ConsoleLine(std::string(RouteName(Route::Usb)) + "    " + ListedDeviceName(*path) + "  update device" +
                        UsbState(*layer, *path) + (usbPath.empty() ? "" : "  at usb " + usbPath));
            ++found;
        } else if (IsCandidatePath(*path)) {
            ConsoleLine(std::string(RouteName(Route::Usb)) + "    " + ListedDeviceName(*path) + "  (not updatable)");
        }
    }
    return found;
}

}  // namespace

int RunList()
{
    const int found = ListMonitorPorts() + ListUsbDevices();
    if (found == 0)
        Report("no printer found", "none in update mode on either route");
    return found > 0 ? kExitOk : kExitNoPrinter;
}
