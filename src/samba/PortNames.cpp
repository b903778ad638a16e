// Port naming. A monitor port keeps the number of its device node where it
// can (ttyACM0 is COM1), so its name stays put while it stays plugged in.
#include "PortNames.h"

#include "SambaServer.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxNameLength = kPortNameBytes - 1;

bool IsMonitor(const SystemPort& port)
{
    return port.vendorId == kMonitorVendorId && port.productId == kMonitorProductId;
}

// The number at the end of the node's name, plus one; 0 when it has none.
int NodeNumber(const std::string& shortName)
{
    const auto digits = std::find_if(shortName.rbegin(), shortName.rend(), [](char c) { return c < '0' || c > '9'; });
    const std::string tail(digits.base(), shortName.end());
    if (tail.empty() || tail.size() > 6)
        return 0;
    return std::stoi(tail) + 1;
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
        if (IsMonitor(port))
            add(MonitorName(port, ComNumber(port, comNumbers)), port.path);
    for (const SystemPort& port : ports)
        if (!IsMonitor(port))
            add(PlainName(port), port.path);
    return named;
}

namespace {

// The tty class folder as names and inode numbers: it changes when a serial
// port comes or goes (an entry made anew gets a new inode, even under the
// same name), and reading it costs far less than enumerating the ports with
// their USB ids, which the poll would otherwise do five times a second.
std::string TtyClassSignature()
{
    std::string signature;
    DIR* dir = ::opendir("/sys/class/tty");
    if (dir == nullptr)
        return signature;
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir)) {
        entries.push_back(std::string(entry->d_name) + "=" + std::to_string(entry->d_ino));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries)
        signature += e + '\n';
    return signature;
}

std::vector<SystemPort> EnumeratePorts()
{
    std::vector<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SystemPort port{info.systemLocation().toStdString(), info.portName().toStdString(), {}, {}};
        if (info.hasVendorIdentifier())
            port.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.productId = info.productIdentifier();
        ports.push_back(std::move(port));
    }
    return ports;
}

// A sysfs attribute holding a 16-bit hexadecimal number ("03eb\n").
std::optional<std::uint16_t> ReadHexAttribute(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return std::nullopt;
    unsigned value = 0;
    const bool ok = std::fscanf(file, "%4x", &value) == 1;
    std::fclose(file);
    return ok ? std::optional<std::uint16_t>(std::uint16_t(value)) : std::nullopt;
}

// Climbs from the tty's class entry through its parents ("..", which sysfs
// resolves along the device tree) to the first one with USB ids: the USB
// device is two levels up for ttyACM (interface, then device), three for
// ttyUSB. A few levels more cover other drivers; past them lies no device.
constexpr int kMaxLevelsToUsbDevice = 6;

void TakeIds(SystemPort& port, const std::string& sysRoot)
{
    if (port.shortName.empty() || port.shortName.find('/') != std::string::npos)
        return;
    std::string dir = sysRoot + "/class/tty/" + port.shortName;
    for (int level = 0; level < kMaxLevelsToUsbDevice; ++level) {
        dir += "/..";
        const std::optional<std::uint16_t> vendor = ReadHexAttribute(dir + "/idVendor");
        const std::optional<std::uint16_t> product = ReadHexAttribute(dir + "/idProduct");
        if (vendor && product) {
            port.vendorId = vendor;
            port.productId = product;
            return;
        }
    }
}

}  // namespace

void TakeUsbIdsFromSysfs(std::vector<SystemPort>& ports, const std::string& sysRoot)
{
    for (SystemPort& port : ports)
        TakeIds(port, sysRoot);
}

std::vector<SystemPort> ListSystemPorts()
{
    static std::mutex mutex;
    static std::string lastSignature;
    static std::vector<SystemPort> lastPorts;

    std::string signature = TtyClassSignature();
    std::vector<SystemPort> ports;
    {
        std::lock_guard lock(mutex);
        if (signature.empty() || signature != lastSignature) {
            lastPorts = EnumeratePorts();
            lastSignature = std::move(signature);
        }
        ports = lastPorts;
    }
    // A port is listed a moment before its device node exists (udev makes it
    // after the kernel announces the port); until then it cannot be opened,
    // so it does not count as present yet.
    std::erase_if(ports, [](const SystemPort& p) { return ::access(p.path.c_str(), F_OK) != 0; });
    // Read on every call, not cached: a port listed while udev was still at
    // work would otherwise stay without ids, and so unrecognised, until it
    // is plugged in again.
    TakeUsbIdsFromSysfs(ports, "/sys");
    return ports;
}
