#include "DeviceAccess.h"

#include "ExitCodes.h"
#include "PortNames.h"

namespace {

const char* const kPermissionHint =
    "no permission to open it; install the udev rules (README, \"Device access on Linux\") or run as root";

}  // namespace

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
