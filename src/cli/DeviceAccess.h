// Devices that are present but unusable: why a serial port or update device
// cannot be opened, and the exit code that goes with the reason, for both routes.
#pragma once

#include "platform/SerialProbe.h"
#include "platform/UsbDeviceLayer.h"

#include <string>

DeviceState StateOf(UsbOpenError error);

// "in use by another program" and the like; empty for Usable and Missing.
std::string UnusableReason(DeviceState state);
// The short form `list` prints after a device: "(in use by another program)".
std::string ListedState(DeviceState state);
// 75 for Busy, 77 for NoAccess, 69 for Missing, else 74.
int ExitCodeOf(DeviceState state);
