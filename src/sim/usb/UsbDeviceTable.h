// The emulated bus: a root hub, the printer's update device 03EB:5730 and, for
// discovery, the three other device kinds the updater looks for.
#pragma once

#include "UsbDescriptors.h"

#include <string>
#include <vector>

EmulatedDeviceLayout RootHubLayout();
EmulatedDeviceLayout PrinterLayout(const std::string& serial);
// Further update devices, number 2 to 4, on ports 1-5 to 1-7 with serials
// "<serial>-2" and so on: for choosing one among several.
EmulatedDeviceLayout ExtraPrinterLayout(const std::string& serial, unsigned number);
constexpr unsigned kMaxPrinters = 4;
// 03EB:6006 (no serial), 03EB:6013 (with serial), a hub, and 0009:0005 behind
// that hub (no serial), in the order they are added.
std::vector<EmulatedDeviceLayout> OtherDeviceLayouts();
