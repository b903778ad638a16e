// verdane-cli flash --all and --watch: every printer in update mode at once,
// each updated on a thread of its own by the same per-printer update as a
// single flash (PrinterUpdate), each ending in one record.
#pragma once

#include "FlashRoutes.h"
#include "PrinterUpdate.h"
#include "Route.h"

#include <string>
#include <vector>

// Every printer in update mode on the route, now, in the route's order.
std::vector<FoundPrinter> FindPrinters(Route route, const FlashSeams& seams);
// For the line that says no printer was found on the route: the printers
// the other route has now (", but 2 ROM-monitor printers are attached, which
// take .bin images"); empty when it has none.
std::string OtherRouteHint(Route searched, FlashSeams& seams);

// The route an image goes to with --all: .hex (or Intel HEX text) to the USB
// route, anything else to the ROM-monitor route; --route wins when given.
Route StationRoute(const FlashOptions& options, const Image& image);
// The exit code of a run from its updates' codes: 0 when all succeeded,
// else the most severe one (StationSeverity's order).
int StationExitCode(const std::vector<int>& codes);
// The exit codes from the most severe down.
const std::vector<int>& StationSeverity();
// The update device's serial from its interface path; empty when the path
// holds where it sits on the bus instead.
std::string UsbSerialOfPath(const std::string& interfacePath);

// The run itself (the image is open; it is read here, once an image for the
// USB route is known to be Intel HEX).
int RunStation(Image& image, const FlashOptions& options, FlashSeams seams);
