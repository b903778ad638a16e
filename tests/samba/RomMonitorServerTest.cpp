// The seven operations over a pseudo-terminal against a scripted monitor:
// the exact bytes on the wire, the values delivered, and what silence,
// garbage and an unplugged device turn into.
#include "MonitorTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Table rows print as their names in test output.
template <typename Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

using Clock = std::chrono::steady_clock;
using Call = std::function<std::int32_t(RomMonitorServer&, std::int32_t handle, std::int32_t& out)>;

const std::string kHello = "hello";
// 70000 is 11170 in hex, the length its S request carries.
const std::string kBig = Pattern(70000, 7);  // larger than a pseudo-terminal's buffer

// Views the string's bytes without copying; the string must outlive the call.
const std::uint8_t* Data(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Each call starts error at -77, so a call that does not write it fails the expected code.
Call ReadWord(std::int32_t address)
{
    return [=](RomMonitorServer& s, std::int32_t h, std::int32_t& out) {
        std::int32_t error = -77;
        s.SbReadWord(h, &out, address, &error);
        return error;
    };
}

// Leaves out alone, so fault cases expect it still at -1.
Call WriteWord(std::int32_t address, std::int32_t value)
{
    return [=](RomMonitorServer& s, std::int32_t h, std::int32_t&) {
        std::int32_t error = -77;
        s.SbWriteWord(h, value, address, &error);
        return error;
    };
}

// The lambda copies data, so Data points into the closure's own string for as long as the call
// lasts.
Call WriteBlock(std::int32_t address, const std::string& data)
{
    return [=](RomMonitorServer& s, std::int32_t h, std::int32_t&) {
        std::int32_t error = -77;
        s.SbWriteBlock(h, address, Data(data), std::int32_t(data.size()), &error);
        return error;
    };
}

Call Go(std::int32_t address)
{
    return [=](RomMonitorServer& s, std::int32_t h, std::int32_t&) {
        std::int32_t error = -77;
        s.SbGo(h, address, &error);
        return error;
    };
}

// G, then the read of the status word that the monitor answers once the code is back.
Call GoThenRead(std::int32_t address)
{
    return [=](RomMonitorServer& s, std::int32_t h, std::int32_t& out) {
        std::int32_t error = -77;
        s.SbGo(h, address, &error);
        if (error != kMonitorOk)
            return error;
        // Read only when G succeeded; otherwise out keeps its value.
        s.SbReadWord(h, &out, 0x20000844, &error);
        return error;
    };
}

// Reads length bytes; out is 1 when they are kHello's first bytes, else 0.
Call ReadBlock(std::int32_t address, std::int32_t length)
{
    // The buffer starts zeroed. With length 0 both strings are empty, and out is 1.
    return [=](RomMonitorServer& s, std::int32_t h, std::int32_t& out) {
        std::string data(std::size_t(length), '\0');
        std::int32_t error = -77;
        s.SbReadBlock(h, address, reinterpret_cast<std::uint8_t*>(data.data()), length, &error);
        out = data == kHello.substr(0, std::size_t(length)) ? 1 : 0;
        return error;
    };
}

// One row per operation: the exchanges after the mode switch, the call, and the value it must
// deliver.
struct OperationCase {
    const char* name;
    std::vector<Exchange> script;  // after the mode switch
    Call call;
    std::int32_t out;  // the value delivered, where the call delivers one
};

class OperationTest : public ::testing::TestWithParam<OperationCase> {};

// Requests use upper-case hex without leading zeros: -4 goes out as FFFFFFFC and -1 as FFFFFFFF.
// The empty block and empty read have no row, so nothing may be sent.
const OperationCase kOperations[] = {
    {"ReadWord", {{"w400E0740,#", Word(0x28AB09E0)}}, ReadWord(0x400E0740), 0x28AB09E0},
    {"ReadWordTopAddress", {{"wFFFFFFFC,#", Word(0x80000001)}}, ReadWord(-4), std::int32_t(0x80000001)},
    {"WriteWord", {{"W20000840,2#"}}, WriteWord(0x20000840, 2), 0},
    {"WriteWordAllOnes", {{"W20000848,FFFFFFFF#"}}, WriteWord(0x20000848, -1), 0},
    {"WriteBlock", {{"S20000800,5#" + kHello}}, WriteBlock(0x20000800, kHello), 0},
    {"WriteBlockBeyondPtyBuffer", {{"S20001000,11170#" + kBig}}, WriteBlock(0x20001000, kBig), 0},
    {"WriteBlockEmptySendsNothing", {}, WriteBlock(0x20000800, std::string()), 0},
    {"GoAlone", {{"G20000800#"}}, Go(0x20000800), 0},
    {"GoThenRead", {{"G20000800#"}, {"w20000844,#", Word(7)}}, GoThenRead(0x20000800), 7},
    {"ReadBlock", {{"R400000,5#", kHello}}, ReadBlock(0x400000, 5), 1},
    {"ReadBlockEmptySendsNothing", {}, ReadBlock(0x400000, 0), 1},
};

TEST_P(OperationTest, ExactRequestsAndResult)
{
    // The open consumes the leading mode switch.
    std::vector<Exchange> script{ModeSwitch()};
    script.insert(script.end(), GetParam().script.begin(), GetParam().script.end());
    ServerOnPty pty(script);
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    std::int32_t out = 0;
    EXPECT_EQ(GetParam().call(pty.server, handle, out), kMonitorOk);
    EXPECT_EQ(out, GetParam().out);
    EXPECT_TRUE(pty.peer.WaitDone());
    EXPECT_TRUE(pty.peer.Mismatches().empty()) << pty.peer.Mismatches().front();
    // One request per row and no more: a stray or repeated request would raise the count.
    EXPECT_EQ(pty.peer.Received().size(), script.size());
}

INSTANTIATE_TEST_SUITE_P(Server, OperationTest, ::testing::ValuesIn(kOperations),
                         [](const auto& p) { return std::string(p.param.name); });

// Answers "N#" in two writes, the trailer about 2 ms after the first.
Exchange Split(std::string first, std::string trailer)
{
    Exchange row{"N#", std::move(first)};
    row.trailer = std::move(trailer);
    return row;
}

struct OpenCase {
    const char* name;
    Exchange answer;  // to "N#"
    std::int32_t expected;
};

class OpenHandshakeTest : public ::testing::TestWithParam<OpenCase> {};

// Accepted: the line end "\n\r", with a prompt before it or further line ends and prompts after,
// also when those come later. A lone "\n" or silence times out; any other text is garbled, also in
// a later write; a hang-up is an I/O error.
const OpenCase kOpenCases[] = {
    {"Bare", {"N#", "\n\r"}, kMonitorOk},
    {"PromptBefore", {"N#", ">\n\r"}, kMonitorOk},
    {"TerminalModeExtras", {"N#", "\n\r\n\r>"}, kMonitorOk},
    {"PromptArrivesAfterTheLineEnd", Split("\n\r", "\n\r>"), kMonitorOk},
    {"Silent", {"N#", ""}, kMonitorTimeout},
    {"HalfALineEnd", {"N#", "\n"}, kMonitorTimeout},
    {"Garbage", {"N#", "?"}, kMonitorGarbled},
    {"TextAfterLineEnd", {"N#", "\n\rOK"}, kMonitorGarbled},
    {"TextArrivesAfterTheLineEnd", Split("\n\r", "OK"), kMonitorGarbled},
    {"Unplugged", {"N#", "", Exchange::Act::HangUp}, kMonitorIoError},
};

// A port that opened must be ready for raw replies: trailing prompt
// characters must not be mistaken for the next reply or for noise. The
// settle time is long here so that a late trailer always falls inside it.
TEST_P(OpenHandshakeTest, OpensOnlyOnTheMonitorsAnswer)
{
    const bool opens = GetParam().expected == kMonitorOk;
    PtyPeer peer({GetParam().answer});
    if (opens)
        peer.Add({{"w0,#", Word(0x11223344)}});
    MonitorTimeouts timeouts = TestTimeouts();
    timeouts.settle = 300ms;
    // No enumerated ports: OpenPath opens by path without a scan.
    RomMonitorServer server(timeouts, [] { return std::vector<SystemPort>{}; });
    std::int32_t handle = -1;
    const auto start = Clock::now();
    EXPECT_EQ(server.OpenPath(peer.SlavePath(), &handle), GetParam().expected);
    EXPECT_LT(Clock::now() - start, kFailureBound);
    // A handle is issued exactly when the open succeeds.
    EXPECT_EQ(handle != 0, opens);
    if (opens) {
        std::int32_t value = 0, error = -77;
        server.SbReadWord(handle, &value, 0, &error);
        EXPECT_EQ(error, kMonitorOk);
        EXPECT_EQ(value, 0x11223344);
    }
}

INSTANTIATE_TEST_SUITE_P(Server, OpenHandshakeTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(OpenPath, NoSuchDeviceOrNotATerminal)
{
    RomMonitorServer server(TestTimeouts(), [] { return std::vector<SystemPort>{}; });
    // A missing device, a device that is not a terminal, and an empty path are all refused with
    // handle 0.
    for (const char* path : {"/dev/does-not-exist", "/dev/null", ""}) {
        std::int32_t handle = -1;
        EXPECT_EQ(server.OpenPath(path, &handle), kMonitorNotOpen) << path;
        EXPECT_EQ(handle, 0) << path;
    }
}

// What the peer does after the open and before the call: nothing, hang up, or stop reading.
enum class Before { Nothing, Unplug, Wedge };

TEST(OpenPath, BusyWhileOpenFreeAfterClose)
{
    // One mode switch per successful open.
    PtyPeer peer({ModeSwitch(), ModeSwitch()});
    RomMonitorServer first(TestTimeouts(), [] { return std::vector<SystemPort>{}; });
    RomMonitorServer second(TestTimeouts(), [] { return std::vector<SystemPort>{}; });
    std::int32_t a = 0, b = -1;
    ASSERT_EQ(first.OpenPath(peer.SlavePath(), &a), kMonitorOk);
    // While the first server holds the port, the second is refused and gets handle 0.
    EXPECT_EQ(second.OpenPath(peer.SlavePath(), &b), kMonitorNotOpen);
    EXPECT_EQ(b, 0);
    first.SbClose(a);
    EXPECT_EQ(second.OpenPath(peer.SlavePath(), &b), kMonitorOk);
    EXPECT_NE(b, 0);
    // Both mode switches served confirms the second open reached the device.
    EXPECT_TRUE(peer.WaitDone());
}

struct FaultCase {
    const char* name;
    std::vector<Exchange> script;  // after the mode switch
    Call call;
    std::int32_t expected;
    Before before = Before::Nothing;
    std::int32_t outAfter = -1;  // reads deliver 0 on failure; the others leave it alone
};

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

// One mebibyte, far more than kBig, so against a stalled peer the write cannot drain and must time
// out.
const std::string kHuge(1 << 20, 'x');
// Bare rows have no reply, so the monitor stays silent; With adds a reply or act.
const Exchange kRead{"w400E0740,#"};
const Exchange kGo{"G20000800#"};
const Exchange kStatus{"w20000844,#"};

Exchange With(Exchange row, std::string reply, Exchange::Act act = Exchange::Act::Reply)
{
    row.reply = std::move(reply);
    row.act = act;
    return row;
}

// A two-byte answer to a four-byte word times out. UnpluggedDuringRun expects out 0, and
// GoThenRead writes out only in its read, so G itself succeeds and the hang-up surfaces at the
// status read.
const FaultCase kFaults[] = {
    {"ReadWordSilent", {kRead}, ReadWord(0x400E0740), kMonitorTimeout, Before::Nothing, 0},
    {"ReadWordShortReply", {With(kRead, "\x01\x02")}, ReadWord(0x400E0740), kMonitorTimeout, Before::Nothing, 0},
    {"ReadWordTerminalText", {With(kRead, "0x28AB09E0\n\r>")}, ReadWord(0x400E0740), kMonitorGarbled,
     Before::Nothing, 0},
    {"ReadWordUnplugged", {With(kRead, "", Exchange::Act::HangUp)}, ReadWord(0x400E0740), kMonitorIoError,
     Before::Nothing, 0},
    {"ReadWordUnpluggedBefore", {}, ReadWord(0), kMonitorIoError, Before::Unplug, 0},
    {"ReadAfterGoSilent", {kGo, kStatus}, GoThenRead(0x20000800), kMonitorTimeout, Before::Nothing, 0},
    {"ReadAfterGoGarbage", {kGo, With(kStatus, "\n\r>\n\r>")}, GoThenRead(0x20000800), kMonitorGarbled,
     Before::Nothing, 0},
    {"UnpluggedDuringRun", {With(kGo, "", Exchange::Act::HangUp)}, GoThenRead(0x20000800), kMonitorIoError,
     Before::Nothing, 0},
    {"UnpluggedAtReadAfterGo", {kGo, With(kStatus, "", Exchange::Act::HangUp)}, GoThenRead(0x20000800),
     kMonitorIoError, Before::Nothing, 0},
    {"GoUnpluggedBefore", {}, Go(0x20000800), kMonitorIoError, Before::Unplug},
    {"WriteWordUnpluggedBefore", {}, WriteWord(0x20000840, 2), kMonitorIoError, Before::Unplug},
    {"WriteBlockUnpluggedBefore", {}, WriteBlock(0x20000800, kHello), kMonitorIoError, Before::Unplug},
    {"WriteBlockIntoWedgedDevice", {}, WriteBlock(0x20000800, kHuge), kMonitorTimeout, Before::Wedge},
    {"ReadBlockShortReply", {{"R400000,5#", "hel"}}, ReadBlock(0x400000, 5), kMonitorTimeout, Before::Nothing, 0},
    {"ReadBlockUnplugged", {{"R400000,5#", "", Exchange::Act::HangUp}}, ReadBlock(0x400000, 5), kMonitorIoError,
     Before::Nothing, 0},
};

TEST_P(FaultTest, ErrorWithinBound)
{
    std::vector<Exchange> script{ModeSwitch()};
    script.insert(script.end(), GetParam().script.begin(), GetParam().script.end());
    ServerOnPty pty(script);
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    // The unplug or wedge comes after the open, so the call meets an open handle.
    if (GetParam().before == Before::Unplug)
        pty.peer.HangUp();
    if (GetParam().before == Before::Wedge)
        pty.peer.Stall();
    std::int32_t out = -1;
    const auto start = Clock::now();
    EXPECT_EQ(GetParam().call(pty.server, handle, out), GetParam().expected);
    // Each case's error must come back within the bound, the wedge included.
    EXPECT_LT(Clock::now() - start, kFailureBound);
    EXPECT_EQ(out, GetParam().outAfter);
    // Each request that went out was the expected next one.
    EXPECT_TRUE(pty.peer.Mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(Server, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// The applet can run for longer than any ordinary reply may take: the
// request after G waits for it with the applet's bound, also when a write
// (which the monitor does not answer) comes between.
TEST(Go, NextAnswerWaitsForTheAppletLongerThanAnOrdinaryReply)
{
    // Three ordinary reply bounds, used as the delay of both status rows.
    const auto flashWrite = TestTimeouts().reply * 3;
    // Both reads are answered after the same long delay. Only the first, the answer to the run
    // started by G, is waited for.
    ServerOnPty pty({ModeSwitch(), {"G20000800#"}, {"W20000840,2#"},
                     {"w20000844,#", Word(0), Exchange::Act::Reply, flashWrite},
                     {"w20000848,#", Word(5), Exchange::Act::Reply, flashWrite}});
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    std::int32_t error = -77, value = -1;
    pty.server.SbGo(handle, 0x20000800, &error);
    EXPECT_EQ(error, kMonitorOk);
    pty.server.SbWriteWord(handle, 2, 0x20000840, &error);
    EXPECT_EQ(error, kMonitorOk);
    pty.server.SbReadWord(handle, &value, 0x20000844, &error);
    EXPECT_EQ(error, kMonitorOk) << "answered after the applet ran";
    // Once answered, the monitor is back: an ordinary reply bound again.
    pty.server.SbReadWord(handle, &value, 0x20000848, &error);
    // The second read gets only the ordinary bound, so the same delay now times out.
    EXPECT_EQ(error, kMonitorTimeout);
}

// Noise nobody asked for fails the next call, and is gone after it.
TEST(Noise, UnaskedBytesFailTheNextCallOnly)
{
    ServerOnPty pty({ModeSwitch(), {"w0,#", Word(5)}});
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    pty.peer.Send("\n\r>");
    // The noise must be readable at the server before the write, so the write meets it.
    ASSERT_TRUE(pty.peer.WaitPendingAtServer());
    std::int32_t error = -77, value = -1;
    pty.server.SbWriteWord(handle, 1, 0x20000840, &error);
    // The write fails on the noise before sending its request.
    EXPECT_EQ(error, kMonitorGarbled);
    pty.server.SbReadWord(handle, &value, 0, &error);
    EXPECT_EQ(error, kMonitorOk);
    // The next read finds a clean line and gets the scripted 5.
    EXPECT_EQ(value, 5);
    EXPECT_EQ(pty.peer.Received().size(), 2u) << "the failed write must not have reached the device";
}

}  // namespace
