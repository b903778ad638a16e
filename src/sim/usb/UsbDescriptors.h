// The emulated USB devices as data: one row per device (ids, class, interfaces,
// strings, where it sits on the bus), and the descriptors built from a row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct EndpointLayout {
    std::uint8_t address = 0;     // bit 7 set: IN
    std::uint8_t attributes = 2;  // 2: bulk, 3: interrupt
    std::uint16_t maxPacket = 64;
};

struct InterfaceLayout {
    std::uint8_t interfaceClass = 0;
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
    std::vector<EndpointLayout> endpoints;
};

struct EmulatedDeviceLayout {
    std::string sysPath;  // under /sys, e.g. /devices/.../usb1/1-1
    std::uint8_t busnum = 1;
    std::uint8_t devnum = 1;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t deviceClass = 0;
    std::vector<InterfaceLayout> interfaces;
    std::string manufacturer;  // empty strings have no descriptor (index 0)
    std::string product;
    std::string serial;
};

// String descriptor indices as the device descriptor gives them.
enum : std::uint8_t { kManufacturerIndex = 1, kProductIndex = 2, kSerialIndex = 3 };

std::vector<std::uint8_t> DeviceDescriptor(const EmulatedDeviceLayout& layout);
std::vector<std::uint8_t> ConfigDescriptor(const EmulatedDeviceLayout& layout);
// Index 0 is the language list (US English); none for an absent string.
std::optional<std::vector<std::uint8_t>> StringDescriptor(const EmulatedDeviceLayout& layout, std::uint8_t index);

// The device node under /dev, e.g. /dev/bus/usb/001/002.
std::string DeviceNode(const EmulatedDeviceLayout& layout);
// The device as a block of umockdev's text format.
std::string UmockdevBlock(const EmulatedDeviceLayout& layout);
