// Port naming. A monitor port keeps the number of its device node where it
// can (ttyACM0 is COM1, and on Windows COM7 stays COM7), so its name stays put
// while it stays plugged in.
#include "PortNames.h"

#include "SambaServer.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::size_t kMaxNameLength = kPortNameBytes - 1;

// A Windows port's own number ("COM7" is 7); else the number at the end of
// the node's name, plus one (ttyACM0 is 1); 0 when it has none.
int NodeNumber(const std::string& shortName)
{
    const auto digits = std::find_if(shortName.rbegin(), shortName.rend(), [](char c) { return c < '0' || c > '9'; });
    const std::string head(shortName.begin(), digits.base());
    const std::string tail(digits.base(), shortName.end());
    if (tail.empty() || tail.size() > 6)
        return 0;
    return std::stoi(tail) + (head == "COM" ? 0 : 1);
}

int ComNumber(const SystemPort& port, std::set<int>& used)
{
    int n = NodeNumber(port.shortName);
    if (n == 0 || used.count(n) != 0)
        for (n = 1; used.count(n) != 0;)
            ++n;
    used.insert(n);
    return n;
}

// The longest form that fits: with the path, with the node's short name, bare.
std::string MonitorName(const SystemPort& port, int com)
{
    const std::string base = "\\USBserial\\COM" + std::to_string(com);
    for (const std::string& detail : {port.path, port.shortName}) {
        std::string name = base + " (" + detail + ")";
        if (!detail.empty() && name.size() <= kMaxNameLength)
            return name;
    }
    return base;
}

// A plain port by its path, or its short name when the path is too long.
std::string PlainName(const SystemPort& port)
{
    if (!port.path.empty() && port.path.size() <= kMaxNameLength)
        return port.path;
    if (port.shortName.size() <= kMaxNameLength)
        return port.shortName;
    return {};
}

}  // namespace

bool IsMonitorPort(const SystemPort& port)
{
    return port.vendorId == kMonitorVendorId && port.productId == kMonitorProductId;
}

std::vector<NamedPort> NamePorts(const std::vector<SystemPort>& ports)
{
    std::vector<NamedPort> named;
    std::set<std::string> names;
    std::set<int> comNumbers;
    auto add = [&](std::string name, const std::string& path) {
        if (named.size() < std::size_t(kPortSlots) && !name.empty() && names.insert(name).second)
            named.push_back({std::move(name), path});
    };
    for (const SystemPort& port : ports)
        if (IsMonitorPort(port))
            add(MonitorName(port, ComNumber(port, comNumbers)), port.path);
    for (const SystemPort& port : ports)
        if (!IsMonitorPort(port))
            add(PlainName(port), port.path);
    return named;
}

