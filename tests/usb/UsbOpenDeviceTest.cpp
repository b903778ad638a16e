// Finding and opening the USB update device, and streaming a file to it, over
// a fake device layer whose waits never sleep.
#include "TestFiles.h"
#include "TestSupport.h"
#include "usb/UsbUpdater.h"

#include <gtest/gtest.h>

namespace {

// The fake layer builds a full interface path around each vid/pid fragment. The cases below show
// that matching is a case-sensitive search for the fragment anywhere in the path.
const std::string kUpdatable = FakeUsbLayer::PathFor("vid_03eb&pid_5730");
const std::string kPid6006 = FakeUsbLayer::PathFor("vid_03eb&pid_6006");
const std::string kPid6013 = FakeUsbLayer::PathFor("vid_03eb&pid_6013");
const std::string kVid0009 = FakeUsbLayer::PathFor("vid_0009&pid_0005");
const std::string kOther = FakeUsbLayer::PathFor("vid_046d&pid_c52b");

// Returns n copies of an unrelated device's path, to pad the list to an exact length.
std::vector<std::optional<std::string>> Others(int n)
{
    return std::vector<std::optional<std::string>>(std::size_t(n), kOther);
}

struct OpenCase {
    const char* name;
    // Entries are the layer's detail strings; nullopt is one that could not be read.
    std::vector<std::optional<std::string>> paths;
    // Paths the fake refuses to open.
    std::vector<std::string> unopenable;
    bool result;
    std::string opened;  // the path held, when result is true
    bool updatable;
    bool vid0009;
    const char* box;  // nullptr: no box
};

// Takes v by value and returns a copy with tail appended.
std::vector<std::optional<std::string>> With(std::vector<std::optional<std::string>> v,
                                             std::vector<std::optional<std::string>> tail)
{
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

class OpenDeviceTest : public ::testing::TestWithParam<OpenCase> {};

// The first candidate that opens is held, even if it is not updatable: 6013 listed before 5730
// wins. A candidate that fails to open is passed over, and a vid 0009 device sets m_isVid0009 even
// when it fails to open. Only list positions 0 to 126 are examined, so a candidate at 126 opens
// and one at 127 does not. The "Can not Open USB port" box appears with exactly 126 entries but
// not with 127.
const OpenCase kOpenCases[] = {
    {"NothingPresent", {}, {}, false, "", false, false, nullptr},
    {"Updatable", {kOther, kUpdatable}, {}, true, kUpdatable, true, false, nullptr},
    {"Pid6006Only", {kPid6006}, {}, true, kPid6006, false, false, nullptr},
    {"NonUpdatableListedFirstIsHeld", {kPid6013, kUpdatable}, {}, true, kPid6013, false, false, nullptr},
    {"FirstCandidateHeldElsewhere", {kPid6006, kUpdatable}, {kPid6006}, true, kUpdatable, true, false, nullptr},
    {"UpperCasePathDoesNotMatch", {std::string("\\\\?\\USB#VID_03EB&PID_5730#1#{x}")}, {}, false, "", false, false,
     nullptr},
    {"TextInsideLongerPath", {std::string("prefix") + kUpdatable}, {}, true, std::string("prefix") + kUpdatable, true,
     false, nullptr},
    {"UnreadableDetailSkipped", {std::nullopt, kUpdatable}, {}, true, kUpdatable, true, false, nullptr},
    {"LastTriedVid0009Fails", {kVid0009}, {kVid0009}, false, "", false, true, nullptr},
    {"Exactly126Interfaces", Others(126), {}, false, "", false, false, "Can not Open USB port"},
    {"Exactly127Interfaces", Others(127), {}, false, "", false, false, nullptr},
    {"CandidateAtPosition127NotExamined", With(Others(127), {kUpdatable}), {}, false, "", false, false, nullptr},
    {"CandidateAtPosition126Examined", With(Others(126), {kUpdatable}), {}, true, kUpdatable, true, false, nullptr},
};

TEST_P(OpenDeviceTest, ScansForTheFirstOpenableCandidate)
{
    MessageBoxRecorder boxes;
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = GetParam().paths;
    layer->unopenable = GetParam().unopenable;
    CUsbUpdater usb(layer);
    EXPECT_EQ(usb.OpenDevice(), GetParam().result);
    // The handle is set exactly when OpenDevice reports success.
    EXPECT_EQ(usb.m_hDevice != kNoUsbHandle, GetParam().result);
    if (GetParam().result) {
        // back() is the path held last, since paths that failed earlier also count as opened
        // attempts.
        EXPECT_EQ(layer->opened.back(), GetParam().opened);
    }
    EXPECT_EQ(usb.m_isUpdatable, GetParam().updatable);
    EXPECT_EQ(usb.m_isVid0009, GetParam().vid0009);
    if (GetParam().box == nullptr) {
        EXPECT_TRUE(boxes.Calls().empty());
    } else {
        ASSERT_EQ(boxes.Calls().size(), 1u);
        EXPECT_EQ(boxes.Calls()[0].text, GetParam().box);
        // The box has no caption and a plain OK style.
        EXPECT_FALSE(boxes.Calls()[0].caption.has_value());
        EXPECT_EQ(boxes.Calls()[0].style, unsigned(MB_OK));
    }
}

// NameOf names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Usb, OpenDeviceTest, ::testing::ValuesIn(kOpenCases),
                         NameOf());

struct UnusableCase {
    const char* name;
    std::vector<std::optional<std::string>> paths;
    std::vector<std::string> unopenable;
    UsbOpenError error;
    // nullopt: OpenFailure() must be empty.
    std::optional<std::string> failedPath;  // what m_openFailure names, if anything
};

class UnusableDeviceTest : public ::testing::TestWithParam<UnusableCase> {};

// A failure is reported only for an updatable device. A non-updatable device that fails is never
// named, and a later updatable device that opens clears the failure. A non-updatable device that
// opens after a failed updatable one leaves the failure in place.
const UnusableCase kUnusableCases[] = {
    {"UpdatableInUse", {kUpdatable}, {kUpdatable}, UsbOpenError::Busy, kUpdatable},
    {"UpdatableWithoutPermission", {kUpdatable}, {kUpdatable}, UsbOpenError::NoAccess, kUpdatable},
    {"OtherKindInUseIsNotNamed", {kPid6006}, {kPid6006}, UsbOpenError::Busy, std::nullopt},
    {"SecondUpdatableOpensInstead", {kUpdatable, std::string("x") + kUpdatable}, {kUpdatable}, UsbOpenError::Busy,
     std::nullopt},
    {"OtherKindOpensAfterIt", {kUpdatable, kPid6013}, {kUpdatable}, UsbOpenError::Busy, kUpdatable},
};

TEST_P(UnusableDeviceTest, NamesTheUpdateDeviceThatCouldNotBeOpened)
{
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = GetParam().paths;
    layer->unopenable = GetParam().unopenable;
    layer->openError = GetParam().error;
    CUsbUpdater usb(layer);
    usb.OpenDevice();
    ASSERT_EQ(usb.OpenFailure().has_value(), GetParam().failedPath.has_value());
    if (usb.OpenFailure()) {
        EXPECT_EQ(usb.OpenFailure()->path, *GetParam().failedPath);
        EXPECT_EQ(usb.OpenFailure()->error, GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Usb, UnusableDeviceTest, ::testing::ValuesIn(kUnusableCases), NameOf());

TEST(OpenDevice, OnlyPathLimitsTheScanAndTheReopen)
{
    // A second updatable interface with the same ids.
    const std::string second = FakeUsbLayer::PathFor("vid_03eb&pid_5730", "SECOND");
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = {kPid6006, kUpdatable, second};
    // The first write completes and the second fails, which forces a reopen. The last 64 of the
    // 128 bytes go out after that reopen.
    layer->script = {FakeUsbLayer::Write{}, FakeUsbLayer::Write{WriteStart::Failed}};
    CUsbUpdater usb(layer);
    // The scan ignores kPid6006 and kUpdatable, which come earlier in the list, and so does the
    // reopen after the error.
    usb.SetOnlyPath(second);
    std::vector<std::uint8_t> file(128);
    EXPECT_EQ(usb.SendFirmware(file.data(), 128), 128u);
    EXPECT_EQ(layer->opened, (std::vector<std::string>{second, second})) << "opened, and reopened after the error";
}

TEST(OpenDevice, HeldHandleReturnsAtOnceWithFlagsUntouched)
{
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = {kUpdatable};
    CUsbUpdater usb(layer);
    ASSERT_TRUE(usb.OpenDevice());
    // The list changes while the handle is held. The second call neither lists again nor lets the
    // flags follow the new list.
    layer->paths = {kPid6006};
    EXPECT_TRUE(usb.OpenDevice());
    EXPECT_EQ(layer->lists, 1);
    EXPECT_TRUE(usb.m_isUpdatable);
}

TEST(OpenDevice, FailedScanKeepsTheUpdatableFlagOfTheLastSuccess)
{
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = {kUpdatable};
    CUsbUpdater usb(layer);
    ASSERT_TRUE(usb.OpenDevice());
    // With the handle closed, the next OpenDevice has to scan again.
    usb.CloseDevice();
    layer->paths.clear();
    EXPECT_FALSE(usb.OpenDevice());
    // A failed scan leaves m_isUpdatable as the last success set it.
    EXPECT_TRUE(usb.m_isUpdatable);
}

TEST(OpenDevice, NoDeviceListShowsNoHardwareDevice)
{
    MessageBoxRecorder boxes;
    auto layer = std::make_shared<FakeUsbLayer>();
    // When listing devices fails, OpenDevice reports "No hardware device" rather than the
    // empty-scan handling.
    layer->listFails = true;
    CUsbUpdater usb(layer);
    EXPECT_FALSE(usb.OpenDevice());
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "No hardware device");
}

// Streaming.
using Write = FakeUsbLayer::Write;

struct SendCase {
    const char* name;
    std::uint32_t length;
    // One scripted answer per write, in order.
    std::deque<Write> script;
    // The answers the layer gives, in order, when the updater asks for the device status during a
    // wait.
    std::deque<std::optional<std::uint8_t>> statuses;
    // Each offset is the write's pointer minus the file's start.
    std::vector<std::uint32_t> offsets;  // where each write started
    std::vector<std::uint32_t> offered;  // how much each write offered
    std::uint32_t result;
    // The percentage after the transfer, sent * 100 / length rounded down.
    std::uint8_t progress;
    int statusQueries;
    bool box;
    // Why the transfer ended, as End() reports it.
    UsbTransferEnd::Cause cause;
};

class SendFirmwareTest : public ::testing::TestWithParam<SendCase> {};

using Cause = UsbTransferEnd::Cause;
// A write that stays pending. The cases that use it end only through the stall bound, a status
// answer or a stop.
const Write kPendingForever{WriteStart::Pending, UINT32_MAX, -1, false};
const Write kFail{WriteStart::Failed};

// Writes offer at most 64 bytes, so 200 bytes go out from offsets 0, 64, 128 and 192 as 64, 64, 64
// and 8. A partial completion of 40 makes the next write start at 40 and offer the remaining 60.
// Status 0x98 ends a stalled write with StatusError and a box, while 0x18 or a failed query keeps
// waiting. An error after 10 more bytes counts them: 64 + 10 = 74, and 74 * 100 / 128 = 57. Three
// failed starts in a row end as Refused, while a single failure is retried from the same offset.
const SendCase kSendCases[] = {
    {"OneByte", 1, {}, {}, {0}, {1}, 1, 100, 0, false, Cause::Completed},
    {"SixtyFour", 64, {}, {}, {0}, {64}, 64, 100, 0, false, Cause::Completed},
    {"SixtyFive", 65, {}, {}, {0, 64}, {64, 1}, 65, 100, 0, false, Cause::Completed},
    {"TwoHundred", 200, {}, {}, {0, 64, 128, 192}, {64, 64, 64, 8}, 200, 100, 0, false, Cause::Completed},
    {"FortyOfSixtyFour", 100, {Write{WriteStart::Completed, 40}}, {}, {0, 40}, {64, 60}, 100, 100, 0, false,
     Cause::Completed},
    {"PendingThreeTimeouts", 64, {Write{WriteStart::Pending, UINT32_MAX, 3}}, {}, {0}, {64}, 64, 100, 0, false,
     Cause::Completed},
    {"StatusNot98KeepsWaitingUntilDone", 64, {Write{WriteStart::Pending, UINT32_MAX, 9}}, {0x18}, {0}, {64}, 64, 100,
     3, false, Cause::Completed},
    {"Status98OnSeventhTimeout", 128, {Write{}, kPendingForever}, {0x98}, {0, 64}, {64, 64}, 64, 50, 1, true,
     Cause::StatusError},
    {"FailedStatusQueryKeepsWaiting", 64, {Write{WriteStart::Pending, UINT32_MAX, 8}}, {std::nullopt}, {0}, {64}, 64,
     100, 2, false, Cause::Completed},
    {"PendingEndsInError", 128, {Write{}, Write{WriteStart::Pending, UINT32_MAX, 0, true}}, {}, {0, 64}, {64, 64}, 64,
     50, 0, false, Cause::WriteFailed},
    {"BytesTakenBeforeAnErrorCount", 128, {Write{}, Write{WriteStart::Pending, UINT32_MAX, 0, true, 10}}, {},
     {0, 64}, {64, 64}, 74, 57, 0, false, Cause::WriteFailed},
    {"ThreeImmediateErrors", 128, {Write{}, kFail, kFail, kFail}, {}, {0, 64, 64, 64}, {64, 64, 64, 64}, 64, 50, 0,
     false, Cause::Refused},
    {"ErrorThenRecovers", 128, {kFail, Write{}}, {}, {0, 0, 64}, {64, 64, 64}, 128, 100, 0, false, Cause::Completed},
    {"StalledWithoutStatusEndsAfterBound", 64, {kPendingForever}, {0x18}, {0}, {64}, 0, 0,
     int(CUsbUpdater::kMaxStalledWaits) - 6, false, Cause::Stalled},
};

TEST_P(SendFirmwareTest, StreamsInChunks)
{
    MessageBoxRecorder boxes;
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = {kUpdatable};
    layer->script = GetParam().script;
    layer->statuses = GetParam().statuses;
    // A repeating pattern, so that received is compared byte by byte against real content.
    const Bytes file = Pattern<Bytes>(GetParam().length, 7);
    CUsbUpdater usb(layer);
    EXPECT_EQ(usb.SendFirmware(file.data(), GetParam().length), GetParam().result);
    std::vector<std::uint32_t> offsets, offered;
    // Each recorded write is a pointer into the file plus the length offered.
    for (auto& [data, length] : layer->writes) {
        offsets.push_back(std::uint32_t(data - file.data()));
        offered.push_back(length);
    }
    EXPECT_EQ(offsets, GetParam().offsets);
    EXPECT_EQ(offered, GetParam().offered);
    EXPECT_EQ(int(usb.m_progress.load()), int(GetParam().progress));
    EXPECT_EQ(layer->statusQueries, GetParam().statusQueries);
    // The device must have received exactly the first result bytes of the file.
    EXPECT_EQ(layer->received, std::vector<std::uint8_t>(file.begin(), file.begin() + GetParam().result));
    EXPECT_EQ(usb.End().cause, GetParam().cause);
    ASSERT_EQ(boxes.Calls().size(), GetParam().box ? 1u : 0u);
    if (GetParam().box) {
        EXPECT_EQ(boxes.Calls()[0].text, "读写USB口出错！");
        // This box uses the information icon, unlike the OK-only box that OpenDevice shows.
        EXPECT_EQ(boxes.Calls()[0].style, unsigned(MB_ICONINFORMATION));
    }
}

INSTANTIATE_TEST_SUITE_P(Usb, SendFirmwareTest, ::testing::ValuesIn(kSendCases),
                         NameOf());

TEST(SendFirmware, StalledEndsSayHowLongAndTheLastStatus)
{
    struct Case {
        std::deque<std::optional<std::uint8_t>> statuses;
        unsigned seconds;
        std::optional<std::uint8_t> lastStatus;
    };
    // A 0x98 status ends the wait at the seventh 2-second timeout, which gives 14 seconds.
    // Otherwise the transfer stops after kMaxStalledWaits + 1 waits of 2 seconds each. lastStatus
    // is the last status answer, which is nullopt when the query failed.
    const Case cases[] = {
        {{0x98}, 14, 0x98},                                    // the 7th 2-second wait
        {{0x18}, 2 * (CUsbUpdater::kMaxStalledWaits + 1), 0x18},  // our own bound
        {{std::nullopt}, 2 * (CUsbUpdater::kMaxStalledWaits + 1), std::nullopt},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder boxes;
        auto layer = std::make_shared<FakeUsbLayer>();
        layer->paths = {kUpdatable};
        layer->script = {kPendingForever};
        layer->statuses = c.statuses;
        std::vector<std::uint8_t> file(64);
        CUsbUpdater usb(layer);
        usb.SendFirmware(file.data(), 64);
        EXPECT_EQ(usb.End().stalledSeconds, c.seconds);
        EXPECT_EQ(usb.End().lastStatus, c.lastStatus);
        // Exactly one cancel per run, for the single write that stalled.
        EXPECT_EQ(layer->cancels, 1) << "the stalled write is cancelled before the transfer ends";
    }
}

TEST(SendFirmware, StopRequestCancelsThePendingWriteAndCountsWhatItTook)
{
    // The request arrives during the third wait of the second write, which
    // has taken 20 bytes by the time it is cancelled.
    struct Stopping : FakeUsbLayer {
        CUsbUpdater* usb = nullptr;
        WaitResult WaitWrite(UsbHandle h, int ms, const std::atomic<bool>* stop) override
        {
            // The second write's third wait comes when the wait counter reads 2.
            if (waits == 2 && writes.size() == 2)
                usb->RequestStop();
            return FakeUsbLayer::WaitWrite(h, ms, stop);
        }
    };
    auto layer = std::make_shared<Stopping>();
    layer->paths = {kUpdatable};
    // The first write completes 64 bytes. The second stays pending and has taken 20 bytes when it
    // is cancelled, so the updater reports 64 + 20 = 84.
    layer->script = {Write{}, Write{WriteStart::Pending, UINT32_MAX, -1, false, 20}};
    std::vector<std::uint8_t> file(200);
    CUsbUpdater usb(layer);
    layer->usb = &usb;
    EXPECT_EQ(usb.SendFirmware(file.data(), 200), 84u);
    EXPECT_EQ(usb.End().cause, Cause::Stopped);
    EXPECT_EQ(layer->cancels, 1);
    EXPECT_EQ(layer->writes.size(), 2u) << "nothing is written after the stop";
    // The stop persists: a later SendFirmware on the same updater writes nothing and returns 0.
    EXPECT_EQ(usb.SendFirmware(file.data(), 200), 0u) << "a stopped updater sends nothing more";
    EXPECT_EQ(layer->writes.size(), 2u);
}

TEST(SendFirmware, ProgressAfterEachChunk)
{
    // 200 bytes in four writes read 32, 64, 96 and 100.
    std::vector<std::uint8_t> file(200);
    std::vector<int> seen;
    struct Spy : FakeUsbLayer {
        CUsbUpdater* usb = nullptr;
        std::vector<int>* seen = nullptr;
        WriteStart BeginWrite(UsbHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& a) override
        {
            // The first write is skipped, so each recorded value is the progress after the
            // previous chunk. The final value is added once the call returns.
            if (!writes.empty())
                seen->push_back(usb->m_progress.load());
            return FakeUsbLayer::BeginWrite(h, d, n, a);
        }
    };
    auto spy = std::make_shared<Spy>();
    spy->paths = {kUpdatable};
    CUsbUpdater spied(spy);
    spy->usb = &spied;
    spy->seen = &seen;
    spied.SendFirmware(file.data(), 200);
    seen.push_back(spied.m_progress.load());
    EXPECT_EQ(seen, (std::vector<int>{32, 64, 96, 100}));
}

TEST(SendFirmware, ReopensAfterAnImmediateError)
{
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = {kUpdatable};
    layer->script = {kFail, kFail, kFail};
    std::vector<std::uint8_t> file(10);
    CUsbUpdater usb(layer);
    // The third immediate failure ends the transfer with nothing sent.
    EXPECT_EQ(usb.SendFirmware(file.data(), 10), 0u);
    // Two failures each close and reopen the device. The third failure ends the transfer without a
    // further reopen.
    EXPECT_EQ(layer->opened.size(), 3u) << "the first open and two reopens";
    EXPECT_EQ(layer->closes, 2);
}

TEST(SendFirmware, ReopenThatFindsAnotherKindOfDeviceEndsTheTransfer)
{
    // After a write error the scan finds a non-updatable device first.
    struct Swapping : FakeUsbLayer {
        void Close(UsbHandle h) override
        {
            FakeUsbLayer::Close(h);
            // From now on the list puts a non-updatable device first. The reopen after the failed
            // second write picks it, and the transfer ends at 64 bytes.
            paths = {kPid6006, kUpdatable};
        }
    };
    auto layer = std::make_shared<Swapping>();
    layer->paths = {kUpdatable};
    layer->script = {FakeUsbLayer::Write{}, FakeUsbLayer::Write{WriteStart::Failed}};
    std::vector<std::uint8_t> file(128);
    CUsbUpdater usb(layer);
    EXPECT_EQ(usb.SendFirmware(file.data(), 128), 64u);
    EXPECT_EQ(layer->writes.size(), 2u) << "nothing is written to the other device";
    EXPECT_EQ(layer->opened.back(), kPid6006);
}

TEST(SendFirmware, NothingToSendWritesNothing)
{
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = {kUpdatable};
    std::uint8_t byte = 0;
    CUsbUpdater usb(layer);
    // Set beforehand to show that the rejected calls below leave progress untouched.
    usb.m_progress = 77;
    // Null data or a zero length returns 0 before anything is written.
    EXPECT_EQ(usb.SendFirmware(nullptr, 10), 0u);
    EXPECT_EQ(usb.SendFirmware(&byte, 0), 0u);
    EXPECT_TRUE(layer->writes.empty());
    EXPECT_EQ(usb.m_progress.load(), 77);
}

TEST(SendFirmware, NoDeviceSendsNothing)
{
    auto layer = std::make_shared<FakeUsbLayer>();
    std::uint8_t byte = 0;
    CUsbUpdater usb(layer);
    // With no device listed, nothing is written and 0 bytes are reported.
    EXPECT_EQ(usb.SendFirmware(&byte, 1), 0u);
    EXPECT_TRUE(layer->writes.empty());
}

TEST(SendFirmware, DeviceAcceptingNothingEndsAfterBound)
{
    auto layer = std::make_shared<FakeUsbLayer>();
    layer->paths = {kUpdatable};
    // More zero-byte completions are scripted than the bound allows, so the bound is what ends the
    // loop.
    layer->script.assign(CUsbUpdater::kMaxEmptyWrites + 5, Write{WriteStart::Completed, 0});
    std::vector<std::uint8_t> file(64);
    CUsbUpdater usb(layer);
    EXPECT_EQ(usb.SendFirmware(file.data(), 64), 0u);
    // Exactly kMaxEmptyWrites writes that each accept nothing are attempted before giving up.
    EXPECT_EQ(layer->writes.size(), std::size_t(CUsbUpdater::kMaxEmptyWrites));
}

TEST(SendFirmware, ProgressIsExactForLargeImages)
{
    // 50 MB: sent * 100 overflows 32 bits; the percentage must stay below 100 until the end.
    constexpr std::uint32_t kLength = 50u * 1024 * 1024;
    // Accept everything but the last byte, then fail.
    std::vector<std::uint8_t> file(kLength);
    struct AlmostAll : FakeUsbLayer {
        std::uint32_t total = 0, length = 0;
        WriteStart BeginWrite(UsbHandle, const std::uint8_t*, std::uint32_t n, std::uint32_t& a) override
        {
            // A chunk that would reach the end is cut to stop one byte short. When only the last
            // byte remains, the write is refused.
            if (total + n >= length) {
                if (total + 1 >= length)
                    return WriteStart::Failed;
                n = length - 1 - total;
            }
            a = n;
            total += n;
            return WriteStart::Completed;
        }
    };
    auto almost = std::make_shared<AlmostAll>();
    almost->paths = {kUpdatable};
    almost->length = kLength;
    CUsbUpdater usb(almost);
    EXPECT_EQ(usb.SendFirmware(file.data(), kLength), kLength - 1);
    // (kLength - 1) * 100 / kLength rounds down to 99 and never reaches 100.
    EXPECT_EQ(usb.m_progress.load(), 99);
}

}  // namespace
