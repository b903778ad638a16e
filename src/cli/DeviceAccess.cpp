#include "DeviceAccess.h"

#include "ExitCodes.h"
#include "PortNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char* const kPermissionHint =
    "no permission to open it; install the udev rules (README, \"Device access on Linux\") or run as root";

}  // namespace

DeviceState ProbeSerialPort(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case EACCES:
        case EPERM: return DeviceState::NoAccess;
        case EBUSY: return DeviceState::Busy;  // TIOCEXCL on a port another program holds
        case ENOENT:
        case ENODEV:
        case ENXIO: return DeviceState::Missing;
        default: return DeviceState::Other;
        }
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int lockError = errno;
    ::close(fd);
    if (!locked)
        return lockError == EWOULDBLOCK ? DeviceState::Busy : DeviceState::Other;
    return DeviceState::Usable;
}

DeviceState StateOf(UsbOpenError error)
{
    switch (error) {
    case UsbOpenError::None: return DeviceState::Usable;
    case UsbOpenError::Busy: return DeviceState::Busy;
    case UsbOpenError::NoAccess: return DeviceState::NoAccess;
    case UsbOpenError::NotFound: return DeviceState::Missing;
    case UsbOpenError::Other: return DeviceState::Other;
    }
    return DeviceState::Other;
}

std::string UnusableText(const std::string& device, DeviceState state)
{
    switch (state) {
    case DeviceState::Busy: return device + " is in use by another program";
    case DeviceState::NoAccess: return device + ": " + kPermissionHint;
    case DeviceState::Other: return device + " is present but cannot be opened";
    case DeviceState::Usable:
    case DeviceState::Missing: return "";
    }
    return "";
}

std::string ListedState(DeviceState state)
{
    switch (state) {
    case DeviceState::Busy: return "(in use by another program)";
    case DeviceState::NoAccess: return "(no permission: see the udev rules in the README)";
    case DeviceState::Other: return "(cannot be opened)";
    case DeviceState::Usable:
    case DeviceState::Missing: return "";
    }
    return "";
}

int ExitCodeOf(DeviceState state)
{
    if (state == DeviceState::Busy)
        return kExitInUse;
    return state == DeviceState::NoAccess ? kExitNoPermission : kExitDeviceError;
}

std::string SystemPathOfPortName(const std::string& name)
{
    for (const NamedPort& port : NamePorts(ListSystemPorts()))
        if (port.name == name)
            return port.path;
    return "";
}
