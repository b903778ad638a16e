// Whether a serial port can be had right now, without keeping it: why a port
// that is present cannot be used is worth telling the user.
#pragma once

#include <string>

enum class DeviceState { Usable, Busy, NoAccess, Missing, Other };

// Tries the port the way our server opens it (exclusive to us) and lets it go
// again at once.
DeviceState ProbeSerialPort(const std::string& path);
