// Formatting of interface paths and of the bus-port instance text.
#include "LibusbPaths.h"

#include <cstdio>

std::string PathInstance(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '#' || c == '\\' || c == '/')
            c = '_';
    }
    return out;
}

std::string InterfacePath(std::uint16_t vendorId, std::uint16_t productId, const std::string& instance)
{
    char ids[32];
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", unsigned(vendorId), unsigned(productId));
    return std::string("\\\\?\\usb#") + ids + "#" + PathInstance(instance) + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

std::string BusPortPath(std::uint8_t bus, std::span<const std::uint8_t> ports)
{
    if (ports.empty())
        return "usb" + std::to_string(bus);
    std::string path = std::to_string(bus);
    char separator = '-';
    for (std::uint8_t port : ports) {
        path += separator + std::to_string(port);
        separator = '.';
    }
    return path;
}
