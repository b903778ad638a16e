// The dialog's state; the ROM-monitor worker reports its run with Updating,
// DeviceError and Succeeded of the same set.
#pragma once

#include <cstdint>

enum UpdateState : std::uint8_t {
    NoPrinter = 0,
    Connecting = 1,
    AwaitingFile = 2,
    AwaitingConfirm = 3,
    DeviceError = 4,
    Updating = 5,
    Succeeded = 6,
};
