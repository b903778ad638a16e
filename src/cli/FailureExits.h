// The exit code of a failed update, for both routes: one table keyed by the
// step that failed and the kind of failure.
#pragma once

#include "samba/UpdateFailure.h"
#include "usb/UsbUpdater.h"

#include <optional>
#include <span>

// In the table: the update was stopped, and exits as the signal that
// stopped it does.
inline constexpr int kExitBySignal = -1;

struct FailureExit {
    std::optional<UpdateStep> step;   // none: any step
    std::optional<FailureKind> kind;  // none: any kind
    int exitCode;                     // an ExitCode, or kExitBySignal
};

// The rows, first match wins; the last one matches everything.
std::span<const FailureExit> FailureExitTable();

// The exit code of a failure; signalExit is what a stop by signal exits with.
int ExitCodeOf(UpdateStep step, FailureKind kind, int signalExit);

// How a USB transfer's end counts: the kind of failure it is (None for a
// transfer that completed). Every transfer is the route's write step.
FailureKind FailureKindOf(UsbTransferEnd::Cause cause);
