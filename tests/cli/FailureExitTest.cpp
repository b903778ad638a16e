// What each failure makes verdane-cli exit with, on both routes.
#include "cli/ExitCodes.h"
#include "cli/FailureExits.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// One row per failure: the update step it happens in, its kind, and the exit code ExitCodeOf must
// give for that pair.
struct ExitCase {
    const char* name;
    UpdateStep step;
    FailureKind kind;
    int signalExit;  // what a stop by signal exits with
    int expected;
};

// The same kind can exit differently by step: a Check at SizeCheck gives kExitBadImage, while a
// Check at AppletLoad or Verify gives kExitDeviceError. Only the two Stopped rows pass a non-zero
// signalExit, and each expects exactly that value back.
const ExitCase kExitCases[] = {
    {"ImageLargerThanTheFlash", UpdateStep::SizeCheck, FailureKind::Check, 0, kExitBadImage},
    {"FlashSizeUnreadable", UpdateStep::SizeCheck, FailureKind::Device, 0, kExitDeviceError},
    {"NoThread", UpdateStep::ThreadStart, FailureKind::System, 0, kExitSoftware},
    {"AppletFileMissing", UpdateStep::AppletLoad, FailureKind::Check, 0, kExitDeviceError},
    {"AppletRefusesToLoad", UpdateStep::AppletLoad, FailureKind::Applet, 0, kExitDeviceError},
    {"UnlockRefused", UpdateStep::Unlock, FailureKind::Applet, 0, kExitDeviceError},
    {"WriteUnplugged", UpdateStep::Write, FailureKind::Device, 0, kExitDeviceError},
    {"ReadBackDiffers", UpdateStep::Verify, FailureKind::Check, 0, kExitDeviceError},
    {"LockRefused", UpdateStep::Lock, FailureKind::Applet, 0, kExitDeviceError},
    {"BootBitNoAnswer", UpdateStep::BootBit, FailureKind::Device, 0, kExitDeviceError},
    {"StoppedByCtrlC", UpdateStep::Write, FailureKind::Stopped, kExitInterrupted, kExitInterrupted},
    {"StoppedBySigterm", UpdateStep::Unlock, FailureKind::Stopped, kExitTerminated, kExitTerminated},
};

class ExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeTest, FromStepAndKind)
{
    const ExitCase& c = GetParam();
    // The signal's code is passed in rather than looked up from the kind, so one call covers both
    // Ctrl-C and SIGTERM stops.
    EXPECT_EQ(ExitCodeOf(c.step, c.kind, c.signalExit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, ExitCodeTest, ::testing::ValuesIn(kExitCases), NameOf());

// The USB route's ends, taken through the same table as its write step.
struct UsbEndCase {
    const char* name;
    UsbTransferEnd::Cause cause;
    FailureKind kind;
    int expected;  // with a stop by Ctrl-C
};

using Cause = UsbTransferEnd::Cause;

// Each USB end is turned into a kind first; only Cause::Stopped leads to kExitInterrupted.
// Completed maps to FailureKind::None, and at the write step the expected code is still
// kExitDeviceError.
const UsbEndCase kUsbEnds[] = {
    {"Completed", Cause::Completed, FailureKind::None, kExitDeviceError},
    {"Stopped", Cause::Stopped, FailureKind::Stopped, kExitInterrupted},
    {"NotStarted", Cause::NotStarted, FailureKind::Device, kExitDeviceError},
    {"WriteFailed", Cause::WriteFailed, FailureKind::Device, kExitDeviceError},
    {"Unplugged", Cause::Unplugged, FailureKind::Device, kExitDeviceError},
    {"Stalled", Cause::Stalled, FailureKind::Device, kExitDeviceError},
    {"StatusError", Cause::StatusError, FailureKind::Device, kExitDeviceError},
    {"Refused", Cause::Refused, FailureKind::Device, kExitDeviceError},
    {"ReopenFailed", Cause::ReopenFailed, FailureKind::Device, kExitDeviceError},
    {"NothingAccepted", Cause::NothingAccepted, FailureKind::Device, kExitDeviceError},
};

class UsbEndTest : public ::testing::TestWithParam<UsbEndCase> {};

TEST_P(UsbEndTest, KindAndExitCode)
{
    const UsbEndCase& c = GetParam();
    EXPECT_EQ(FailureKindOf(c.cause), c.kind);
    // kExitInterrupted stands as the signal code here, so the Stopped row's expected value is that
    // code itself.
    EXPECT_EQ(ExitCodeOf(UpdateStep::Write, FailureKindOf(c.cause), kExitInterrupted), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, UsbEndTest, ::testing::ValuesIn(kUsbEnds), NameOf());

TEST(FailureExitTable, EndsWithARowForEverythingElse)
{
    const auto table = FailureExitTable();
    // Asserted first, so back() is never called on an empty table.
    ASSERT_FALSE(table.empty());
    // The last row names no step and no kind, and the test requires it to give kExitDeviceError.
    EXPECT_FALSE(table.back().step.has_value());
    EXPECT_FALSE(table.back().kind.has_value());
    EXPECT_EQ(table.back().exitCode, kExitDeviceError);
}

}  // namespace
