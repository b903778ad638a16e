// The names the command line shows and takes: a ROM-monitor port by the
// system's own name for it (/dev/ttyACM0, COM7), an update device by its
// instance (serial number, else where it sits on the bus). The names the
// routes use inside ("\USBserial\COM1 (...)", "\\?\usb#vid_...#{...}") are
// still taken, but never shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The system path of the port a user named: a listed port's path, short name
// or route name; anything else stands for itself (a pseudo-terminal, say).
std::string SystemPathOfPort(const std::string& given);
// Whether the given port is one the system lists now.
bool IsListedPort(const std::string& given);

// "VRD5730-0001" for "\\?\usb#vid_03eb&pid_5730#VRD5730-0001#{...}".
std::string ListedDeviceName(const std::string& interfacePath);
// The interface path of the device a user named (its listed name or its whole
// path, in any case), among those present.
std::optional<std::string> FindDevicePath(const std::vector<std::optional<std::string>>& paths,
                                          const std::string& given);
