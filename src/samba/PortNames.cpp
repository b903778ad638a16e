// The serial ports of a Linux system, with their USB ids. (How our server
// names them is PortNaming.cpp's.)
#include "PortNames.h"

#include "SambaServer.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <set>
#include <unistd.h>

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

}  // namespace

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
    return ports;
}
