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

// Where a USB device sits, in the form Linux gives it ("1-1.3": bus, then the
// port chain), from the device's location paths (SPDRP_LOCATION_PATHS), e.g.
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)#USBMI(0)": the root hub's
// number plus one, then each USB(n). Empty when no path names a USB root.
std::string UsbPathOfLocationPaths(const std::vector<std::string>& locationPaths);
