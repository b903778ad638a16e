// What each failure makes verdane-cli exit with.
#include "FailureExits.h"

#include "ExitCodes.h"

namespace {

constexpr FailureExit kFailureExits[] = {
    {std::nullopt, FailureKind::Stopped, kExitBySignal},
    // Nothing was sent to the printer: the fault is ours or the system's.
    {UpdateStep::ThreadStart, std::nullopt, kExitSoftware},
    // The image is larger than the flash: a wrong file, not a faulty printer.
    {UpdateStep::SizeCheck, FailureKind::Check, kExitBadImage},
    {UpdateStep::Image, FailureKind::Check, kExitBadImage},
    {std::nullopt, std::nullopt, kExitDeviceError},
};

bool Matches(const FailureExit& row, UpdateStep step, FailureKind kind)
{
    return (!row.step || *row.step == step) && (!row.kind || *row.kind == kind);
}

}  // namespace

std::span<const FailureExit> FailureExitTable()
{
    return kFailureExits;
}

int ExitCodeOf(UpdateStep step, FailureKind kind, int signalExit)
{
    for (const FailureExit& row : kFailureExits)
        if (Matches(row, step, kind))
            return row.exitCode == kExitBySignal ? signalExit : row.exitCode;
    return kExitDeviceError;
}

FailureKind FailureKindOf(UsbTransferEnd::Cause cause)
{
    using C = UsbTransferEnd::Cause;
    switch (cause) {
    case C::Completed: return FailureKind::None;
    case C::Stopped: return FailureKind::Stopped;
    case C::NotStarted:
    case C::WriteFailed:
    case C::Unplugged:
    case C::Stalled:
    case C::StatusError:
    case C::Refused:
    case C::ReopenFailed:
    case C::NothingAccepted: return FailureKind::Device;
    }
    return FailureKind::Device;
}
