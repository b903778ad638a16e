// verdane-cli list --json: the printers in update mode as one JSON array, an
// object per printer with the keys scripts read, named as the update log
// names them: route, port (ROM-monitor route) or device (USB route), usb_path,
// chip and chip_unique_id (ROM-monitor route), usb_serial (USB route), busy
// (another program holds it), and error when it cannot be used.
#include "Commands.h"
#include "Console.h"
#include "DeviceAccess.h"
#include "ExitCodes.h"
#include "ServiceCommands.h"
#include "Station.h"

#include "samba/SambaUpdater.h"
#include "usb/UsbTrace.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

nlohmann::json OrNull(const std::string& text)
{
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

void Unusable(nlohmann::ordered_json& entry, DeviceState state, const std::string& otherwise)
{
    entry["busy"] = state == DeviceState::Busy;
    const std::string reason = UnusableReason(state);
    entry["error"] = reason.empty() ? otherwise : reason;
}

// The chip behind the port, and its identifier when our flash applet can
// read it (without one, the printer is still listed, the identifier null).
nlohmann::ordered_json MonitorEntry(CSambaUpdater& samba, const FoundPrinter& printer)
{
    nlohmann::ordered_json entry{{"route", RouteName(Route::Samba)},
                                 {"port", printer.path},
                                 {"usb_path", OrNull(printer.usbPath)},
                                 {"chip", nullptr},
                                 {"chip_unique_id", nullptr},
                                 {"busy", false}};
    if (samba.OpenPath(printer.path) != 0 || samba.PortHandle() == 0) {
        Unusable(entry, ProbeSerialPort(printer.path), "no ROM monitor answers");
        return entry;
    }
    samba.IdentifyChip();
    if (const ChipIdEntry* row = ChipRow(samba.ChipIndex())) {
        entry["chip"] = row->name;
        if (samba.ReadChipFacts())
            entry["chip_unique_id"] = OrNull(samba.Facts().uniqueId);
    } else if (samba.IdentifyError() != 0) {
        entry["error"] = "chip id unreadable";
    } else {
        char unknown[48];
        std::snprintf(unknown, sizeof unknown, "unknown chip 0x%08X", samba.ChipId());
        entry["error"] = unknown;
    }
    samba.ClosePort();
    return entry;
}

// The device by the names the log gives it: as the system names it, where it
// sits on the USB, and its serial as the device reports it.
nlohmann::ordered_json UsbEntry(UsbDeviceLayer& layer, const FoundPrinter& printer)
{
    const UsbDeviceFacts facts = layer.Facts(printer.path);
    nlohmann::ordered_json entry{{"route", RouteName(Route::Usb)},
                                 {"device", facts.systemName.empty() ? printer.path : facts.systemName},
                                 {"usb_path", OrNull(facts.usbPath.empty() ? printer.usbPath : facts.usbPath)},
                                 {"usb_serial", OrNull(facts.serial.empty() ? UsbSerialOfPath(printer.path)
                                                                            : facts.serial)},
                                 {"busy", false}};
    UsbOpenError why = UsbOpenError::None;
    const UsbHandle handle = layer.Open(printer.path, &why);
    if (handle != kNoUsbHandle)
        layer.Close(handle);
    else
        Unusable(entry, StateOf(why), "cannot be opened");
    return entry;
}

}  // namespace

int RunListJson(FlashSeams seams)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    {
        CSambaUpdater samba(seams.sambaServer);
        for (const FoundPrinter& printer : FindPrinters(Route::Samba, seams))
            list.push_back(MonitorEntry(samba, printer));
        samba.ReleasePortAndServer();
    }
    if (!seams.usbLayer)
        seams.usbLayer = CreateRouteUsbLayer();
    for (const FoundPrinter& printer : FindPrinters(Route::Usb, seams))
        list.push_back(UsbEntry(*seams.usbLayer, printer));
    ConsoleLine(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return list.empty() ? kExitNoPrinter : kExitOk;
}
