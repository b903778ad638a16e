// The emulated bus: a root hub, the printer's update device 03EB:5730 and, for
// discovery, the three other device kinds the updater looks for.
#pragma once

#include "UsbDescriptors.h"

#include <string>
#include <vector>

EmulatedDeviceLayout RootHubLayout();
EmulatedDeviceLayout PrinterLayout(const std::string& serial);
// 03EB:6006 (no serial), 03EB:6013 (with serial), a hub, and 0009:0005 behind
// that hub (no serial), in the order they are added.
std::vector<EmulatedDeviceLayout> OtherDeviceLayouts();
