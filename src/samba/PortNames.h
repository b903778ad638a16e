// How our server names serial ports: the ROM monitor's USB ports (03EB:6124)
// first, each with "\USBserial\COM<n>" in its name so the route recognises it,
// then the other ports by their system path. Every name fits a 100-byte slot
// with its terminator; the path behind each name is kept for opening.
#pragma once

#include "platform/SerialPortList.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint16_t kMonitorVendorId = 0x03EB;
constexpr std::uint16_t kMonitorProductId = 0x6124;

struct NamedPort {
    std::string name;  // as SbScanPorts reports it
    std::string path;  // what SbOpen opens for it
};

// Whether the port belongs to a ROM monitor's USB device (03EB:6124).
bool IsMonitorPort(const SystemPort& port);

// At most ten names, monitor ports first, each unique and at most 99 bytes.
std::vector<NamedPort> NamePorts(const std::vector<SystemPort>& ports);
