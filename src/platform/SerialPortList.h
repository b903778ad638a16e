// The serial ports present on the system, with the USB ids of the device each
// hangs off where it has one. One implementation per system: sysfs on Linux,
// SetupAPI's Ports class on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SystemPort {
    std::string path;       // what opening the port takes: /dev/ttyACM0, COM7
    std::string shortName;  // ttyACM0, COM7
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    // Where the USB device sits: bus, then the port chain ("1-1.3"); empty
    // for a port on no USB device, or when the system does not say.
    std::string usbPath = {};
};

// The ports present now whose device node exists, in a stable order.
std::vector<SystemPort> ListSystemPorts();
