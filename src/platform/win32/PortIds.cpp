/*
 * Turns serial port names into device paths, pulls the USB vendor and product ids out of hardware
 * id strings, and builds a bus-and-port string from location paths. Input is upper-cased before it
 * is matched, so both lower and upper case are accepted. The parsers return nothing, or an empty
 * string, when no entry fits.
 */
#include "PortIds.h"

#include <algorithm>

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

std::optional<std::uint16_t> Hex4(const std::string& text, std::size_t at)
{
    // Bounds guard: with "VID_03" at the end of the text, the four digits would run past it.
    if (at + 4 > text.size())
        return std::nullopt;
    std::uint16_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        // Only capital hex letters count, which is why every caller upper-cases its text first.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = std::uint16_t(value * 16 + digit);
    }
    return value;
}

}  // namespace

std::string ComDevicePath(const std::string& name)
{
    const std::string upper = Upper(name);
    // The size test asks for at least one digit after "COM", so "COM" alone, "COM1A" and
    // "\\.\COM7" are all returned unchanged.
    const bool bareCom = upper.size() > 3 && upper.compare(0, 3, "COM") == 0 &&
                         std::all_of(upper.begin() + 3, upper.end(), [](char c) { return c >= '0' && c <= '9'; });
    return bareCom ? "\\\\.\\" + upper : name;
}

std::optional<UsbIds> UsbIdsOfHardwareIds(const std::vector<std::string>& hardwareIds)
{
    for (const std::string& id : hardwareIds) {
        const std::string upper = Upper(id);
        const std::size_t vid = upper.find("VID_");
        // "VID_" and its four digits take eight characters, so "&PID_" must start at vid + 8 and
        // the product digits at vid + 13.
        if (vid == std::string::npos || upper.compare(vid + 8, 5, "&PID_") != 0)
            continue;
        const auto vendor = Hex4(upper, vid + 4);
        const auto product = Hex4(upper, vid + 13);
        if (vendor && product)
            return UsbIds{*vendor, *product};
    }
    return std::nullopt;
}

namespace {

// The number in "NAME(n)" when the element is one, else nothing.
std::optional<unsigned> ElementNumber(const std::string& element, const std::string& name)
{
    // The shortest match is "NAME(" plus one digit plus ")", which is three characters longer than
    // the name.
    if (element.size() < name.size() + 3 || element.compare(0, name.size() + 1, name + "(") != 0 ||
        element.back() != ')')
        return std::nullopt;
    const std::string digits = element.substr(name.size() + 1, element.size() - name.size() - 2);
    // At most four digits keeps the value small, so stoul cannot overflow.
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return unsigned(std::stoul(digits));
}

}  // namespace

std::string UsbPathOfLocationPaths(const std::vector<std::string>& locationPaths)
{
    for (const std::string& location : locationPaths) {
        std::string path;
        std::size_t start = 0;
        char separator = '-';
        for (;;) {
            const std::size_t end = location.find('#', start);
            const std::string element = location.substr(start, end == std::string::npos ? end : end - start);
            // Trace for "USBROOT(0)#USB(1)#USB(3)": the path is "1", then "1-1", then "1-1.3". A
            // new root starts over with '-'. A USB(n) that comes before any root is skipped.
            if (const std::optional<unsigned> root = ElementNumber(element, "USBROOT")) {
                path = std::to_string(*root + 1);
                separator = '-';
            } else if (const std::optional<unsigned> port = ElementNumber(element, "USB"); port && !path.empty()) {
                path += separator + std::to_string(*port);
                separator = '.';
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // A root on its own ("1") has no '-', so the next location path is tried.
        if (path.find('-') != std::string::npos)
            return path;
    }
    return "";
}
