// Matching the names a user types to the devices present.
#include "DeviceNames.h"

#include "samba/PortNames.h"
#include "platform/SerialPortList.h"

#include <algorithm>
#include <cctype>

namespace {

// Comparing the sizes first lets std::equal never read past b; each char goes through unsigned
// char because std::tolower is undefined for negative values other than EOF.
bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "\\.\COM7" names the same port as "COM7".
std::string WithoutDevicePrefix(const std::string& name)
{
    // rfind with position 0 can only match at the start, so this is a starts-with test; "\\.\COM7"
    // loses its four prefix characters and becomes "COM7".
    return name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
}

// Walks the ports in listing order, and the first match wins. A port matches when the text is its
// route name from NamePorts for the same path, exactly its path, or, once any device prefix is
// dropped, its short name or path in any case: "com7" and "\\.\COM7" both find the port whose
// short name is "COM7".
std::optional<SystemPort> ListedPort(const std::string& given)
{
    const std::vector<SystemPort> ports = ListSystemPorts();
    const std::vector<NamedPort> named = NamePorts(ports);
    const std::string bare = WithoutDevicePrefix(given);
    for (const SystemPort& port : ports) {
        const bool routeName = std::any_of(named.begin(), named.end(), [&](const NamedPort& n) {
            return n.path == port.path && n.name == given;
        });
        if (routeName || given == port.path || SameIgnoringCase(bare, port.shortName) || SameIgnoringCase(bare, port.path))
            return port;
    }
    return std::nullopt;
}

}  // namespace

std::string SystemPathOfPort(const std::string& given)
{
    const std::optional<SystemPort> port = ListedPort(given);
    // A name that matches no listed port is passed through unchanged and opened as it stands.
    return port ? port->path : given;
}

bool IsListedPort(const std::string& given)
{
    return ListedPort(given).has_value();
}

std::string ListedDeviceName(const std::string& interfacePath)
{
    // \\?\usb#vid_03eb&pid_5730#<instance>#{guid}
    const std::size_t second = interfacePath.find('#', interfacePath.find('#') + 1);
    const std::size_t third = second == std::string::npos ? second : interfacePath.find('#', second + 1);
    if (third == std::string::npos)
        return interfacePath;
    return interfacePath.substr(second + 1, third - second - 1);
}

std::optional<std::string> FindDevicePath(const std::vector<std::optional<std::string>>& paths,
                                          const std::string& given)
{
    // Absent entries are skipped, and the first present path wins when the text equals either its
    // whole path or its listed name, ignoring case.
    for (const std::optional<std::string>& path : paths)
        if (path && (SameIgnoringCase(*path, given) || SameIgnoringCase(ListedDeviceName(*path), given)))
            return *path;
    return std::nullopt;
}
