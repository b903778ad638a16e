// How our server names serial ports: the ROM monitor's USB ports (03EB:6124)
// first, each with "\USBserial\COM<n>" in its name so the route recognises it,
// then the other ports by their system path. Every name fits a 100-byte slot
// with its terminator; the path behind each name is kept for opening.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::uint16_t kMonitorVendorId = 0x03EB;
constexpr std::uint16_t kMonitorProductId = 0x6124;

struct SystemPort {
    std::string path;       // e.g. /dev/ttyACM0
    std::string shortName;  // e.g. ttyACM0
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
};

struct NamedPort {
    std::string name;  // as SbScanPorts reports it
    std::string path;  // what SbOpen opens for it
};

// At most ten names, monitor ports first, each unique and at most 99 bytes.
std::vector<NamedPort> NamePorts(const std::vector<SystemPort>& ports);

// The serial ports present now, with their USB ids where they have them.
std::vector<SystemPort> ListSystemPorts();

// Sets each port's USB ids from sysfs below sysRoot (normally /sys): the
// idVendor and idProduct of the USB device the tty hangs off. The kernel
// writes those before it announces the port; the udev database, which the
// port enumeration reads, may not have them yet. Ports without a USB device
// keep what they had.
void TakeUsbIdsFromSysfs(std::vector<SystemPort>& ports, const std::string& sysRoot);
