// The reasons a present device cannot be used, in words and exit codes.
#include "DeviceAccess.h"

#include "ExitCodes.h"
#include "SystemTexts.h"

// Turns the USB layer's open error into the DeviceState that the texts and exit codes below are
// keyed by, so a USB device and a serial port that cannot be opened are worded and exited alike.
DeviceState StateOf(UsbOpenError error)
{
    switch (error) {
    case UsbOpenError::None: return DeviceState::Usable;
    case UsbOpenError::Busy: return DeviceState::Busy;
    case UsbOpenError::NoAccess: return DeviceState::NoAccess;
    case UsbOpenError::NotFound: return DeviceState::Missing;
    case UsbOpenError::Other: return DeviceState::Other;
    }
    // Reached only for a value outside the named enumerators, such as an integer cast to
    // UsbOpenError; it is treated as Other.
    return DeviceState::Other;
}

std::string UnusableReason(DeviceState state)
{
    switch (state) {
    case DeviceState::Busy: return "in use by another program";
    case DeviceState::NoAccess: return SystemTexts::kNoPermission;
    case DeviceState::Other: return "present, but it cannot be opened";
    case DeviceState::Usable:
    // Usable and Missing have no reason to give, so callers can test the result with empty().
    case DeviceState::Missing: return "";
    }
    return "";
}

std::string ListedState(DeviceState state)
{
    switch (state) {
    case DeviceState::Busy: return "(in use by another program)";
    case DeviceState::NoAccess: return "(no permission)";
    case DeviceState::Other: return "(cannot be opened)";
    case DeviceState::Usable:
    case DeviceState::Missing: return "";
    }
    return "";
}

int ExitCodeOf(DeviceState state)
{
    switch (state) {
    case DeviceState::Busy: return kExitInUse;
    case DeviceState::NoAccess: return kExitNoPermission;
    case DeviceState::Missing: return kExitNoPrinter;
    case DeviceState::Usable:
    // A Usable state that reaches here still yields 74, not 0: only unusable or missing devices
    // are expected to ask for an exit code.
    case DeviceState::Other: return kExitDeviceError;
    }
    return kExitDeviceError;
}
