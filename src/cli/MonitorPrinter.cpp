// Finding, opening and identifying one ROM-monitor printer.
#include "MonitorPrinter.h"

#include "DeviceNames.h"
#include "ExitCodes.h"
#include "Station.h"

std::optional<Refusal> OpenMonitorPrinter(CSambaUpdater& samba, const std::string& port, const FlashSeams& seams,
                                          const std::string& verb, MonitorPrinter* printer)
{
    // A given port is both the shown name and, through SystemPathOfPort, the opened path; without
    // one, the first printer found is taken and the others are ignored.
    if (!port.empty()) {
        *printer = {port, SystemPathOfPort(port)};
    } else {
        const std::vector<FoundPrinter> found = FindPrinters(Route::Samba, seams);
        if (found.empty())
            return Refusal{"no printer found", "none in update mode on the ROM-monitor route", kExitNoPrinter};
        *printer = {found.front().name, found.front().path};
    }
    const std::int32_t error = samba.OpenPath(printer->path);
    // Success is judged by the handle, not the returned code; the code only feeds the refusal
    // text.
    if (samba.PortHandle() == 0)
        return PortRefusal(printer->name, printer->path, error);
    // The unknown-chip check's result is this function's result.
    return RefuseUnknownChip(samba, printer->name, verb);
}
