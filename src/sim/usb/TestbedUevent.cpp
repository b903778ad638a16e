// udev monitor messages into a umockdev testbed (TestbedUevent.h).
#include "TestbedUevent.h"

#include <arpa/inet.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// The header of udev's monitor messages. Numbers that a subscriber's socket
// filter reads are in network order.
struct MonitorHeader {
    char prefix[8];  // "libudev": tells them from the kernel's messages
    std::uint32_t magic;
    std::uint32_t headerSize;
    std::uint32_t propertiesOffset;
    std::uint32_t propertiesLength;
    std::uint32_t subsystemHash;
    std::uint32_t devtypeHash;
    std::uint32_t tagBloomHigh;
    std::uint32_t tagBloomLow;
};
static_assert(sizeof(MonitorHeader) == 40);

constexpr std::uint32_t kMonitorMagic = 0xfeedcafe;

void AddProperty(std::string& properties, const char* key, const std::string& value)
{
    properties += key;
    properties += '=';
    properties += value;
    properties += '\0';
}

// A datagram to one monitor's socket; false when nobody listens there any more.
bool SendTo(const std::string& socketPath, const std::string& message)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&address),
                                  sizeof address);
    ::close(fd);
    return sent == ssize_t(message.size());
}

// The 32-bit MurmurHash2 of a string, seeded with its length: what udev's
// monitor puts in the header for the socket filters of subscribers to match.
std::uint32_t MonitorFilterHash(const std::string& text)
{
    constexpr std::uint32_t m = 0x5bd1e995;
    constexpr int r = 24;
    std::uint32_t h = std::uint32_t(text.size());
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    for (; left >= 4; data += 4, left -= 4) {
        std::uint32_t k = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                          std::uint32_t(data[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
    }
    switch (left) {
    case 3:
        h ^= std::uint32_t(data[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= std::uint32_t(data[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= data[0];
        h *= m;
        break;
    default:
        break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// The message as udev's monitor format has it: a "libudev" header, then
// NUL-separated KEY=value properties.
std::string UeventMessage(const UeventDevice& device, const std::string& action, unsigned long long seqnum)
{
    std::string properties;
    AddProperty(properties, "ACTION", action);
    AddProperty(properties, "DEVPATH", device.devpath);
    AddProperty(properties, "SUBSYSTEM", device.subsystem);
    AddProperty(properties, "SEQNUM", std::to_string(seqnum));
    if (!device.devname.empty())
        AddProperty(properties, "DEVNAME", device.devname);
    if (!device.devtype.empty())
        AddProperty(properties, "DEVTYPE", device.devtype);

    MonitorHeader header{};
    std::memcpy(header.prefix, "libudev", 8);
    header.magic = htonl(kMonitorMagic);
    header.headerSize = sizeof header;
    header.propertiesOffset = sizeof header;
    header.propertiesLength = std::uint32_t(properties.size());
    header.subsystemHash = htonl(MonitorFilterHash(device.subsystem));
    if (!device.devtype.empty())
        header.devtypeHash = htonl(MonitorFilterHash(device.devtype));
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + properties;
}

}  // namespace

int SendUevent(const std::string& testbedRoot, const UeventDevice& device, const std::string& action)
{
    static std::atomic<unsigned long long> seqnum{1};
    const std::string message = UeventMessage(device, action, seqnum++);
    // Under the preload each monitor's netlink socket is a Unix socket bound
    // to event<N> in the testbed's root.
    glob_t found{};
    const std::string pattern = testbedRoot + "/event[0-9]*";
    int reached = 0;
    if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            reached += SendTo(found.gl_pathv[i], message) ? 1 : 0;
    ::globfree(&found);
    return reached;
}
