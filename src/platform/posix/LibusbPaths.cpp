// Formatting of interface paths and of the bus-port instance text.
#include "LibusbPaths.h"

#include <cstdio>

std::string PathInstance(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes are compared unsigned, so every byte of a UTF-8 sequence (0x80 and up) is caught,
        // and space (0x20) goes too: "A 1#b" becomes "A_1_b".
        if (byte <= 0x20 || byte >= 0x7F || c == '#' || c == '\\' || c == '/')
            c = '_';
    }
    return out;
}

std::string InterfacePath(std::uint16_t vendorId, std::uint16_t productId, const std::string& instance)
{
    char ids[32];
    // The IDs become four lowercase hex digits, zero-padded: vendor 0x3EB gives "vid_03eb".
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", unsigned(vendorId), unsigned(productId));
    // The instance is sanitised here, so callers pass the raw serial or bus-port text.
    return std::string("\\\\?\\usb#") + ids + "#" + PathInstance(instance) + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

std::string BusPortPath(std::uint8_t bus, std::span<const std::uint8_t> ports)
{
    if (ports.empty())
        return "usb" + std::to_string(bus);
    std::string path = std::to_string(bus);
    char separator = '-';
    for (std::uint8_t port : ports) {
        // The first port follows a '-' and every later one a '.': bus 1 with ports 2 and 3 builds
        // "1", then "1-2", then "1-2.3".
        path += separator + std::to_string(port);
        separator = '.';
    }
    return path;
}

std::string Utf8Of(const std::u16string& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        // A high surrogate followed by a low one combines into one code point, and ++i skips the
        // low unit: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        // The code point's range picks one to four bytes: 0x1F600 takes the four-byte form F0 9F
        // 98 80.
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | code >> 18);
            out += char(0x80 | (code >> 12 & 0x3F));
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::string AsciiForm(const std::string& utf8)
{
    std::string out;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else if ((byte & 0xC0) != 0x80)  // a character's first byte; its continuation bytes add nothing
            out += '?';
    }
    return out;
}
