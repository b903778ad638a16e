// The serial ports of a Linux system, read from sysfs: the ttys that belong
// to a device, their nodes, and the USB ids of the device they hang off.
#include "SysfsPorts.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace {

struct FolderEntry {
    std::string name;
    ino_t inode;
};

// A folder's entries but "." and "..", sorted by name; none when it cannot be read.
std::vector<FolderEntry> FolderEntries(const std::string& path)
{
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back({std::string(name), entry->d_ino});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// The tty class folder as names and inode numbers: it changes when a serial
// port comes or goes (an entry made anew gets a new inode, even under the
// same name), and reading it costs far less than looking at every tty's
// device link and uevent, which the poll would otherwise do five times a second.
std::string TtyClassSignature()
{
    std::string signature;
    for (const FolderEntry& entry : FolderEntries("/sys/class/tty"))
        signature += entry.name + "=" + std::to_string(entry.inode) + '\n';
    return signature;
}

// A class entry is a link into the device tree; the kernel's own ttys
// (consoles, pseudo-terminal masters) live under devices/virtual. An entry
// that is no link (an older layout) belongs to a device when it has one.
bool BelongsToDevice(const std::string& classEntry)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(classEntry.c_str(), target, sizeof target - 1);
    if (length > 0)
        return std::string_view(target, std::size_t(length)).find("/virtual/") == std::string_view::npos;
    return ::access((classEntry + "/device").c_str(), F_OK) == 0;
}

// The device node from the entry's uevent ("DEVNAME=ttyACM0"), else the
// name the kernel gives nodes by default.
std::string NodePath(const std::string& classEntry, const std::string& name)
{
    std::string node = name;
    if (std::FILE* file = std::fopen((classEntry + "/uevent").c_str(), "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::string_view text = line;
            if (!text.starts_with("DEVNAME="))
                continue;
            text.remove_prefix(8);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.remove_suffix(1);
            if (!text.empty())
                node = text;
            break;
        }
        std::fclose(file);
    }
    return node.starts_with('/') ? node : "/dev/" + node;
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

// The USB device folder's own name ("1-1.3"), which is where it sits: bus,
// then the port chain. A root hub's ("usb1") is no place a printer plugs into.
std::string UsbDeviceName(const std::string& dir)
{
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) == nullptr)
        return "";
    const std::string_view path = resolved;
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    return name.starts_with("usb") ? "" : std::string(name);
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
            port.usbPath = UsbDeviceName(dir);
            return;
        }
    }
}

}  // namespace

std::vector<SystemPort> ListSysfsTtys(const std::string& sysRoot)
{
    std::vector<SystemPort> ports;
    const std::string classFolder = sysRoot + "/class/tty";
    for (const FolderEntry& entry : FolderEntries(classFolder)) {
        const std::string classEntry = classFolder + "/" + entry.name;
        if (BelongsToDevice(classEntry))
            ports.push_back({NodePath(classEntry, entry.name), entry.name, {}, {}});
    }
    return ports;
}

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
            lastPorts = ListSysfsTtys("/sys");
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
