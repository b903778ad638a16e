// Text handling for Windows serial ports, kept apart from the API calls so
// that it can be tested on its own: the device path of a port name, and the
// USB ids in a device's hardware ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "COM7" (any letter case) becomes "\\.\COM7", the form that also reaches
// COM10 and above; a name already starting with "\\.\" or "\\?\", or any
// other name, stays as it is.
std::string ComDevicePath(const std::string& name);

struct UsbIds {
    std::uint16_t vendorId;
    std::uint16_t productId;
};

// The ids of the first hardware id that holds "VID_xxxx&PID_yyyy" (any letter
// case), e.g. "USB\VID_03EB&PID_6124&REV_0110".
std::optional<UsbIds> UsbIdsOfHardwareIds(const std::vector<std::string>& hardwareIds);
