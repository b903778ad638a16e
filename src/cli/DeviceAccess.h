// Devices that are present but unusable: why a serial port cannot be opened,
// and the one line and exit code that name the reason, for both routes.
#pragma once

#include "SerialProbe.h"
#include "UsbDeviceLayer.h"

#include <string>

DeviceState StateOf(UsbOpenError error);

// "PATH is in use by another program" and the like; empty for Usable and Missing.
std::string UnusableText(const std::string& device, DeviceState state);
// The short form `list` prints after a device: "(in use by another program)".
std::string ListedState(DeviceState state);
// 75 for Busy, 77 for NoAccess, else 74.
int ExitCodeOf(DeviceState state);
// The system path behind a port name the ROM-monitor scan reported; empty if none.
std::string SystemPathOfPortName(const std::string& name);
