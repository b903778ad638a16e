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
    if (at + 4 > text.size())
        return std::nullopt;
    std::uint16_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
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
    const bool bareCom = upper.size() > 3 && upper.compare(0, 3, "COM") == 0 &&
                         std::all_of(upper.begin() + 3, upper.end(), [](char c) { return c >= '0' && c <= '9'; });
    return bareCom ? "\\\\.\\" + upper : name;
}

std::optional<UsbIds> UsbIdsOfHardwareIds(const std::vector<std::string>& hardwareIds)
{
    for (const std::string& id : hardwareIds) {
        const std::string upper = Upper(id);
        const std::size_t vid = upper.find("VID_");
        if (vid == std::string::npos || upper.compare(vid + 8, 5, "&PID_") != 0)
            continue;
        const auto vendor = Hex4(upper, vid + 4);
        const auto product = Hex4(upper, vid + 13);
        if (vendor && product)
            return UsbIds{*vendor, *product};
    }
    return std::nullopt;
}
