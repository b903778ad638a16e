// The libusb layer against the emulated printer: paths, exclusive open, the
// write cycle, the port status and an unplug, with short waits.
#include "UsbTestbedFixture.h"
#include "usb/UsbUpdater.h"

#include <algorithm>

namespace {

// Drives the libusb layer against the emulated printer with one bus per case: a test sets a
// UsbPrinterBehaviour where it needs one, starts the bus, opens the printer through OpenPrinter
// and runs the BeginWrite, WaitWrite, GetWriteResult cycle before comparing what the testbed
// received. Tests that loop over cases call TearDown at the end of each pass so the next StartBus
// starts on a fresh bus. Waits that should succeed are bounded by kLongWaitMs, while waits of 10
// to 30 ms are used where a timeout is the expected answer.
constexpr int kLongWaitMs = 5000;  // only ever reached when something is broken

class UsbLayerTest : public UsbTestbedFixture {
protected:
    // Opens the first listed path that contains kUsbPathUpdatable, passing why on to Open; if no
    // path matches it returns kNoUsbHandle without calling Open, so why keeps whatever value the
    // caller set.
    UsbHandle OpenPrinter(UsbOpenError* why = nullptr)
    {
        for (const std::string& path : ListedPaths())
            if (path.find(kUsbPathUpdatable) != std::string::npos)
                return layer->Open(path, why);
        return kNoUsbHandle;
    }

    // One write through the whole cycle; the count accepted, none on an error.
    std::optional<std::uint32_t> WriteOnce(UsbHandle handle, const std::vector<std::uint8_t>& data)
    {
        std::uint32_t accepted = 0;
        // Only Pending counts as a started write; any other answer ends the cycle with no value,
        // so a caller comparing against an expected count sees a mismatch.
        if (layer->BeginWrite(handle, data.data(), std::uint32_t(data.size()), accepted) != WriteStart::Pending)
            return std::nullopt;
        // A timed-out wait leaves the write on the wire, as the pending-write test below shows, so
        // the handle is not ready for another write after this returns nothing.
        if (layer->WaitWrite(handle, kLongWaitMs, nullptr) != WaitResult::Signalled)
            return std::nullopt;
        // accepted is overwritten here with the count the device took; whatever BeginWrite put in
        // it is never returned.
        if (!layer->GetWriteResult(handle, accepted))
            return std::nullopt;
        return accepted;
    }
};

TEST_F(UsbLayerTest, PrinterPathCarriesSerialOrElseBusPortPath)
{
    struct Case {
        const char* serial;
        std::string instance;
    };
    // The instance part of the path is the serial when there is one and the bus-port path
    // otherwise; in the third case '#', '\\' and the space are each replaced by '_'.
    const Case cases[] = {
        {"VRD5730-0001", "VRD5730-0001"},
        {"", "1-1"},              // no serial number string: where it sits
        {"A#B\\C D", "A_B_C_D"},  // characters that would break the path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        UsbPrinterBehaviour behaviour;
        behaviour.serial = c.serial;
        StartBus(behaviour);
        const std::vector<std::string> paths = ListedPaths();
        const std::string expected = FakeUsbLayer::PathFor("vid_03eb&pid_5730", c.instance);
        // Exactly one match, so the printer is listed once and never duplicated.
        EXPECT_EQ(std::count(paths.begin(), paths.end(), expected), 1);
        // The same marker OpenPrinter searches for must appear in the printer's path, or no test
        // could open it.
        EXPECT_NE(expected.find(kUsbPathUpdatable), std::string::npos);
        // Torn down inside the loop so the next case's StartBus gets its own bus.
        TearDown();
    }
}

TEST_F(UsbLayerTest, ListsEveryDeviceKindOnTheBus)
{
    UsbPrinterBehaviour behaviour;
    behaviour.otherDevices = true;
    StartBus(behaviour);
    const std::vector<std::string> paths = ListedPaths();
    const std::string expected[] = {
        FakeUsbLayer::PathFor("vid_1d6b&pid_0001", "usb1"),
        FakeUsbLayer::PathFor("vid_03eb&pid_5730", "VRD5730-0001"),
        FakeUsbLayer::PathFor("vid_03eb&pid_6006", "1-2"),
        FakeUsbLayer::PathFor("vid_03eb&pid_6013", "SN6013-A1"),
        FakeUsbLayer::PathFor("vid_05e3&pid_0608", "1-4"),
        FakeUsbLayer::PathFor("vid_0009&pid_0005", "1-4.2"),
    };
    // The size check together with one match per expected path rules out any extra or missing
    // device.
    EXPECT_EQ(paths.size(), std::size(expected));
    for (const std::string& path : expected)
        EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1) << path;
    // Each marker must match exactly one path, so it can't also pick up another device on the same
    // bus.
    for (const char* text : {kUsbPathPid6006, kUsbPathPid6013, kUsbPathVid0009})
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                                [&](const std::string& p) { return p.find(text) != std::string::npos; }),
                  1)
            << text;
}

TEST_F(UsbLayerTest, OpenIsExclusive)
{
    StartBus();
    const UsbHandle first = OpenPrinter();
    ASSERT_NE(first, kNoUsbHandle);
    EXPECT_EQ(OpenPrinter(), kNoUsbHandle) << "the interface is already claimed";
    layer->Close(first);
    const UsbHandle again = OpenPrinter();
    EXPECT_NE(again, kNoUsbHandle) << "closing releases the claim";
    layer->Close(again);
    // A well-formed path naming a serial that is not on the bus yields no handle.
    EXPECT_EQ(layer->Open(FakeUsbLayer::PathFor("vid_03eb&pid_5730", "NO-SUCH-SERIAL"), nullptr), kNoUsbHandle);
}

TEST_F(UsbLayerTest, OpenFailsWhileAnotherProgramHoldsThePrinter)
{
    UsbPrinterBehaviour behaviour;
    behaviour.busy = true;
    StartBus(behaviour);
    UsbOpenError why = UsbOpenError::None;
    EXPECT_EQ(OpenPrinter(&why), kNoUsbHandle);
    EXPECT_EQ(why, UsbOpenError::Busy);
}

TEST_F(UsbLayerTest, CloseNeverFreesAWriteTheSystemStillHolds)
{
    UsbPrinterBehaviour behaviour;
    // With stallAfter at 0 the very first write stalls, so it is still pending when Close runs.
    behaviour.stallAfter = 0;
    behaviour.keepCancelled = true;  // the cancel is taken, the write never handed back
    StartBus(behaviour);
    const UsbHandle handle = OpenPrinter();
    ASSERT_NE(handle, kNoUsbHandle);
    const std::vector<std::uint8_t> data = Pattern<Bytes>(64, kSeed);
    std::uint32_t accepted = 0;
    ASSERT_EQ(layer->BeginWrite(handle, data.data(), 64, accepted), WriteStart::Pending);
    layer->Close(handle);  // returns once its bounded wait for the cancelled write is over
    // The transfer, its buffer and the device handle were left to the system
    // rather than freed under it; the still-open handle keeps its claim.
    UsbOpenError why = UsbOpenError::None;
    // The failure has to be reported as Busy, not as a missing device, since the left-behind
    // handle still holds the claim.
    EXPECT_EQ(OpenPrinter(&why), kNoUsbHandle);
    EXPECT_EQ(why, UsbOpenError::Busy);
}

TEST_F(UsbLayerTest, WritesArriveInOrderWithTheCountTheDeviceTook)
{
    struct Case {
        std::uint32_t acceptPerUrb;
        std::size_t offered;
        std::uint32_t accepted;
    };
    // Each row is acceptPerUrb, offered, accepted; 0 keeps the device default, which takes the
    // whole offer, and 40 caps each write, so 64 offered gives 40 and 17 offered gives 17.
    const Case cases[] = {{0, 64, 64}, {0, 1, 1}, {40, 64, 40}, {40, 17, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "accept " << c.acceptPerUrb << " of " << c.offered);
        UsbPrinterBehaviour behaviour;
        if (c.acceptPerUrb != 0)
            behaviour.acceptPerUrb = c.acceptPerUrb;
        StartBus(behaviour);
        const UsbHandle handle = OpenPrinter();
        ASSERT_NE(handle, kNoUsbHandle);
        const std::vector<std::uint8_t> data = Pattern<Bytes>(c.offered, kSeed);
        // A reversed copy makes the received bytes show that the second write landed after the
        // first.
        const std::vector<std::uint8_t> second(data.rbegin(), data.rend());
        EXPECT_EQ(WriteOnce(handle, data), c.accepted);
        EXPECT_EQ(WriteOnce(handle, second), c.accepted);
        // For the 40-of-64 case this is data[0..40) followed by second[0..40), 80 bytes in all.
        std::vector<std::uint8_t> expected(data.begin(), data.begin() + c.accepted);
        expected.insert(expected.end(), second.begin(), second.begin() + c.accepted);
        EXPECT_EQ(testbed->Received(), expected);
        layer->Close(handle);
        TearDown();
    }
}

TEST_F(UsbLayerTest, PendingWriteCanBeWaitedForAgainAndCancelled)
{
    UsbPrinterBehaviour behaviour;
    // The first 64 bytes complete normally and the next write stalls.
    behaviour.stallAfter = 64;
    StartBus(behaviour);
    const UsbHandle handle = OpenPrinter();
    ASSERT_NE(handle, kNoUsbHandle);
    const std::vector<std::uint8_t> data = Pattern<Bytes>(64, kSeed);
    EXPECT_EQ(WriteOnce(handle, data), 64u);

    std::uint32_t accepted = 0;
    ASSERT_EQ(layer->BeginWrite(handle, data.data(), 64, accepted), WriteStart::Pending);
    EXPECT_EQ(layer->WaitWrite(handle, 30, nullptr), WaitResult::TimedOut);
    EXPECT_EQ(layer->WaitWrite(handle, 30, nullptr), WaitResult::TimedOut) << "a timed-out write stays on the wire";
    EXPECT_EQ(layer->BeginWrite(handle, data.data(), 64, accepted), WriteStart::Failed) << "one write at a time";
    layer->CancelWrite(handle);
    // A cancelled write gives no result.
    EXPECT_FALSE(layer->GetWriteResult(handle, accepted));
    // Only the first write's 64 bytes arrived; the stalled one delivered nothing.
    EXPECT_EQ(testbed->Received(), data);
    layer->Close(handle);
}

TEST_F(UsbLayerTest, LateCompletionIsSignalled)
{
    UsbPrinterBehaviour behaviour;
    // Completion comes 50 ms late, well inside kLongWaitMs, so the wait must still be signalled.
    behaviour.pendingMs = 50;
    StartBus(behaviour);
    const UsbHandle handle = OpenPrinter();
    ASSERT_NE(handle, kNoUsbHandle);
    EXPECT_EQ(WriteOnce(handle, Pattern<Bytes>(64, kSeed)), 64u);
    layer->Close(handle);
}

TEST_F(UsbLayerTest, SubmitFailureIsReportedAtOnceAndTheNextWriteWorks)
{
    UsbPrinterBehaviour behaviour;
    // Only the first submission fails, and it fails right away instead of pending; the write after
    // it goes through.
    behaviour.failSubmits = 1;
    StartBus(behaviour);
    const UsbHandle handle = OpenPrinter();
    ASSERT_NE(handle, kNoUsbHandle);
    const std::vector<std::uint8_t> data = Pattern<Bytes>(64, kSeed);
    std::uint32_t accepted = 0;
    EXPECT_EQ(layer->BeginWrite(handle, data.data(), 64, accepted), WriteStart::Failed);
    EXPECT_EQ(WriteOnce(handle, data), 64u);
    layer->Close(handle);
}

TEST_F(UsbLayerTest, PortStatusFollowsTheDevicesAnswers)
{
    UsbPrinterBehaviour behaviour;
    behaviour.statuses = {0x18, 0x98, 0x08};
    StartBus(behaviour);
    const UsbHandle handle = OpenPrinter();
    ASSERT_NE(handle, kNoUsbHandle);
    // Answers come in the order given, and once the list is used up the last one repeats, so the
    // fourth query reads 0x08 again.
    for (int expected : {0x18, 0x98, 0x08, 0x08}) {
        std::uint8_t status = 0;
        EXPECT_TRUE(layer->GetPortStatus(handle, status));
        EXPECT_EQ(status, expected);
    }
    layer->Close(handle);
}

TEST_F(UsbLayerTest, UnplugEndsThePendingWriteAndLaterOnesFail)
{
    UsbPrinterBehaviour behaviour;
    // The write never completes on its own; here it ends only when the device is unplugged.
    behaviour.pendingMs = -1;
    StartBus(behaviour);
    const UsbHandle handle = OpenPrinter();
    ASSERT_NE(handle, kNoUsbHandle);
    const std::vector<std::uint8_t> data = Pattern<Bytes>(64, kSeed);
    std::uint32_t accepted = 0;
    ASSERT_EQ(layer->BeginWrite(handle, data.data(), 64, accepted), WriteStart::Pending);
    EXPECT_EQ(layer->WaitWrite(handle, 20, nullptr), WaitResult::TimedOut);
    testbed->Unplug();
    // The unplug wakes the waiter, but GetWriteResult below reports failure and no bytes are
    // counted.
    EXPECT_EQ(layer->WaitWrite(handle, kLongWaitMs, nullptr), WaitResult::Signalled);
    EXPECT_FALSE(layer->GetWriteResult(handle, accepted));
    EXPECT_EQ(layer->BeginWrite(handle, data.data(), 64, accepted), WriteStart::Failed);
    std::uint8_t status = 0;
    EXPECT_FALSE(layer->GetPortStatus(handle, status));
    // Nothing reached the device, since the only write was ended by the unplug.
    EXPECT_TRUE(testbed->Received().empty());
    layer->Close(handle);
}

TEST_F(UsbLayerTest, UnknownHandlesFail)
{
    StartBus();
    std::uint32_t accepted = 0;
    std::uint8_t status = 0;
    const std::uint8_t byte = 0;
    // Handle 42 was never issued, so each query fails; CancelWrite and Close are called only to
    // show they return for an unknown handle.
    EXPECT_EQ(layer->BeginWrite(42, &byte, 1, accepted), WriteStart::Failed);
    EXPECT_EQ(layer->WaitWrite(42, 10, nullptr), WaitResult::Failed);
    EXPECT_FALSE(layer->GetWriteResult(42, accepted));
    EXPECT_FALSE(layer->GetPortStatus(42, status));
    layer->CancelWrite(42);
    layer->Close(42);
}

}  // namespace
