// Handles, threads, argument checks and the names of the last scan: what the
// server hands out, what it accepts back, and that every call sets its error.
#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace {

// Table rows print as their names in test output.
template <typename Row>
    requires requires(const Row& row) { row.name; }
// The constraint limits this overload to row types with a name member, which GoogleTest then
// prints for each parameter.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Mirrors the array of name pointers a scan fills: each list entry points at its own slot buffer.
struct Slots {
    std::uint8_t buffers[kPortSlots][kPortNameBytes];
    std::uint8_t* list[kPortSlots];
    Slots()
    {
        std::memset(buffers, '@', sizeof buffers);  // stale text that must not survive a scan
        for (int i = 0; i < kPortSlots; ++i)
            list[i] = buffers[i];
    }
    // Reads the slot as text up to its terminator, so a match checks both the name and that the
    // scan ended it.
    std::string Name(int slot) const { return reinterpret_cast<const char*>(buffers[slot]); }
    const std::uint8_t* Raw(int slot) const { return buffers[slot]; }
};

// Gives a string literal the byte-pointer type the server calls take.
const std::uint8_t* Text(const char* s)
{
    return reinterpret_cast<const std::uint8_t*>(s);
}

TEST(Scan, MonitorFirstPlainAfterRestCleared)
{
    ServerOnPty pty;
    // An added port with empty trailing fields; the scan lists it after the monitor port, by its
    // bare path.
    pty.ports.push_back({"/dev/ttyS0", "ttyS0", {}, {}});
    Slots slots;
    pty.server.SbScanPorts(slots.list);
    // The monitor port is named as a COM port with the peer's slave path in parentheses.
    EXPECT_EQ(slots.Name(0), "\\USBserial\\COM1 (" + pty.peer.SlavePath() + ")");
    EXPECT_EQ(slots.Name(1), "/dev/ttyS0");
    // Every slot past the names found must be cleared of the '@' fill.
    for (int i = 2; i < kPortSlots; ++i)
        EXPECT_EQ(slots.Name(i), "") << "slot " << i;
}

TEST(Scan, NullListOrNullSlotsAreSkipped)
{
    ServerOnPty pty;
    pty.server.SbScanPorts(nullptr);
    Slots slots;
    slots.list[0] = nullptr;
    pty.server.SbScanPorts(slots.list);
    // Slot 1 turning from '@' fill to empty shows the scan went on past the null slot 0.
    EXPECT_EQ(slots.Name(1), "");
}

// The names of the last scan, and only those, open.
TEST(Open, AcceptsOnlyNamesOfTheLastScan)
{
    ServerOnPty pty({ModeSwitch(), ModeSwitch()});
    Slots slots;
    pty.server.SbScanPorts(slots.list);
    const std::string scanned = slots.Name(0);

    // Filled with 'A' and no terminator anywhere in the slot's size, so the server must bound how
    // far it reads a name.
    std::uint8_t unterminated[kPortNameBytes];
    std::memset(unterminated, 'A', sizeof unterminated);
    const std::string path = pty.peer.SlavePath();
    // Refused: an unscanned COM name, the bare slave path (scanned only inside the COM name), an
    // empty name, an unterminated one, the scanned name in another case, and null.
    const std::uint8_t* refused[] = {Text("\\USBserial\\COM9"), Text(path.c_str()), Text(""), unterminated,
                                      Text("\\usbserial\\com1"), nullptr};
    for (const std::uint8_t* name : refused) {
        std::int32_t handle = -1;
        pty.server.SbOpen(name, &handle);
        // A refused open writes 0 over the -1.
        EXPECT_EQ(handle, 0) << (name ? reinterpret_cast<const char*>(name) : "(null)");
    }
    EXPECT_TRUE(pty.peer.Received().empty()) << "a refused name must not touch any port";

    std::int32_t handle = 0;
    // Only this open sends the first mode switch.
    pty.server.SbOpen(Text(scanned.c_str()), &handle);
    EXPECT_NE(handle, 0);
    pty.server.SbClose(handle);

    // Gone from the next scan: the old name no longer opens anything.
    pty.ports.clear();
    pty.server.SbScanPorts(slots.list);
    handle = -1;
    pty.server.SbOpen(Text(scanned.c_str()), &handle);
    EXPECT_EQ(handle, 0);
    // Still the single mode switch: the stale name sent nothing.
    EXPECT_EQ(pty.peer.Received().size(), 1u);
}

TEST(Open, PlainPortOpensByItsScannedName)
{
    ServerOnPty pty({ModeSwitch()});
    // Without a vendor id, the scan lists the pty as a plain port under its path.
    pty.ports[0].vendorId.reset();
    Slots slots;
    pty.server.SbScanPorts(slots.list);
    ASSERT_EQ(slots.Name(0), pty.peer.SlavePath());
    std::int32_t handle = 0;
    pty.server.SbOpen(slots.Raw(0), &handle);
    EXPECT_NE(handle, 0);
}

TEST(Handles, DistinctNonZeroAndEachReachesItsOwnPort)
{
    // Each peer answers the same read with its own word, so the value read shows which port a
    // handle reached. The second peer is opened by path on the first server.
    ServerOnPty first({ModeSwitch(), {"w0,#", Word(1)}});
    PtyPeer second({ModeSwitch(), {"w0,#", Word(2)}});
    std::int32_t a = 0, b = 0;
    ASSERT_EQ(first.server.OpenPath(first.peer.SlavePath(), &a), kMonitorOk);
    ASSERT_EQ(first.server.OpenPath(second.SlavePath(), &b), kMonitorOk);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    std::int32_t value = 0, error = -77;
    first.server.SbReadWord(b, &value, 0, &error);
    EXPECT_EQ(value, 2);
    first.server.SbReadWord(a, &value, 0, &error);
    EXPECT_EQ(value, 1);
}

TEST(Handles, ClosedUnknownAndZeroHandlesAreNotOpen)
{
    ServerOnPty pty({ModeSwitch()});
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    pty.server.SbClose(handle);
    // Closing a closed handle or 0 must disturb nothing. Afterwards, the closed, zero,
    // never-issued and negative handles all report not open and deliver 0.
    pty.server.SbClose(handle);  // twice is harmless
    pty.server.SbClose(0);
    for (std::int32_t h : {handle, 0, handle + 1000, -1}) {
        std::int32_t value = -1, error = -77;
        pty.server.SbReadWord(h, &value, 0, &error);
        EXPECT_EQ(error, kMonitorNotOpen) << h;
        EXPECT_EQ(value, 0) << h;
    }
}

TEST(Handles, OpenedOnOneThreadUsedAndClosedOnAnother)
{
    // The W row has no reply, as the monitor sends none to a write; the read row answers 0.
    ServerOnPty pty({ModeSwitch(), {"W20000840,2#"}, {"w20000844,#", Word(0)}});
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    std::int32_t writeError = -77, readError = -77, value = -1;
    // Open, use and close happen on different threads. The join comes before any check, so the
    // locals are read only after the worker ended.
    std::jthread worker([&] {
        pty.server.SbWriteWord(handle, 2, 0x20000840, &writeError);
        pty.server.SbReadWord(handle, &value, 0x20000844, &readError);
        pty.server.SbClose(handle);
    });
    worker.join();
    EXPECT_EQ(writeError, kMonitorOk);
    EXPECT_EQ(readError, kMonitorOk);
    EXPECT_EQ(value, 0);
    std::int32_t error = -77;
    // The close on the worker removed the handle for the main thread too.
    pty.server.SbWriteWord(handle, 0, 0, &error);
    EXPECT_EQ(error, kMonitorNotOpen) << "closed on the worker, gone for everyone";
}

// Closing must not wait for a long call on the same port: the call keeps its
// port until it is done, and then the port goes.
TEST(Handles, CloseDuringARunningCallDoesNotWaitForIt)
{
    // The status read is held, so its reply waits for Release, and the worker's read is still in
    // flight when the handle closes.
    ServerOnPty pty({ModeSwitch(), {"G20000800#"}, {"w20000844,#", Word(0), Exchange::Act::Reply, 0ms, true}});
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    std::int32_t goError = -77, readError = -77, value = -1;
    std::jthread worker([&] {
        pty.server.SbGo(handle, 0x20000800, &goError);
        pty.server.SbReadWord(handle, &value, 0x20000844, &readError);
    });
    // Three requests (mode switch, G and the read) mean the read is already waiting on the peer.
    ASSERT_TRUE(pty.peer.WaitReceived(3));
    pty.server.SbClose(handle);  // would block until the read fails if it waited for the port
    // Only now can the read finish; it succeeds although its handle was closed meanwhile.
    pty.peer.Release();
    worker.join();
    EXPECT_EQ(goError, kMonitorOk);
    EXPECT_EQ(readError, kMonitorOk);
}

TEST(Handles, TwoPortsInParallelFromTwoThreads)
{
    constexpr int kRounds = 50;
    // Each port has one read row per round, after its mode switch.
    std::vector<Exchange> a{ModeSwitch()}, b{ModeSwitch()};
    for (int i = 0; i < kRounds; ++i) {
        a.push_back({"w0,#", Word(0xA)});
        b.push_back({"w0,#", Word(0xB)});
    }
    ServerOnPty pty(a);
    PtyPeer other(b);
    std::int32_t ha = 0, hb = 0;
    ASSERT_EQ(pty.server.OpenPath(pty.peer.SlavePath(), &ha), kMonitorOk);
    ASSERT_EQ(pty.server.OpenPath(other.SlavePath(), &hb), kMonitorOk);
    // Counts rounds with no error and this port's value; any crossed reply or lost round lowers
    // the count below kRounds.
    auto run = [&](std::int32_t h, std::int32_t expected) {
        int good = 0;
        for (int i = 0; i < kRounds; ++i) {
            std::int32_t value = 0, error = -77;
            pty.server.SbReadWord(h, &value, 0, &error);
            good += error == kMonitorOk && value == expected;
        }
        return good;
    };
    // Both loops run at once, on separate threads, against one server.
    auto fa = std::async(std::launch::async, run, ha, 0xA);
    auto fb = std::async(std::launch::async, run, hb, 0xB);
    EXPECT_EQ(fa.get(), kRounds);
    EXPECT_EQ(fb.get(), kRounds);
}

// Every call writes its error, whatever it was before, and malformed calls
// are refused before any byte goes out.
struct ArgumentCase {
    const char* name;
    std::function<void(RomMonitorServer&, std::int32_t handle, std::int32_t* error)> call;
    std::int32_t expected;
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

// A non-null one-byte source, so cases that pass it fail on length or handle alone.
const std::uint8_t kByte = 0;

// With one port open, h + 1 is a handle not handed out. The empty-block pair shows the order of
// checks: null data with length 0 is accepted on an open handle, but an unknown handle is still
// refused as not open.
const ArgumentCase kArguments[] = {
    {"ReadIntoNowhere", [](auto& s, auto h, auto* e) { s.SbReadWord(h, nullptr, 0, e); }, kMonitorBadArgument},
    {"NegativeLength", [](auto& s, auto h, auto* e) { s.SbWriteBlock(h, 0, &kByte, -1, e); }, kMonitorBadArgument},
    {"NoData", [](auto& s, auto h, auto* e) { s.SbWriteBlock(h, 0, nullptr, 4, e); }, kMonitorBadArgument},
    {"ReadOnUnknownHandle",
     [](auto& s, auto h, auto* e) {
         std::int32_t v;
         s.SbReadWord(h + 1, &v, 0, e);
     },
     kMonitorNotOpen},
    {"WriteOnUnknownHandle", [](auto& s, auto h, auto* e) { s.SbWriteWord(h + 1, 0, 0, e); }, kMonitorNotOpen},
    {"BlockOnUnknownHandle", [](auto& s, auto h, auto* e) { s.SbWriteBlock(h + 1, 0, &kByte, 1, e); },
     kMonitorNotOpen},
    {"GoOnUnknownHandle", [](auto& s, auto h, auto* e) { s.SbGo(h + 1, 0, e); }, kMonitorNotOpen},
    {"EmptyBlockOnUnknownHandle", [](auto& s, auto h, auto* e) { s.SbWriteBlock(h + 1, 0, nullptr, 0, e); },
     kMonitorNotOpen},
    {"EmptyBlock", [](auto& s, auto h, auto* e) { s.SbWriteBlock(h, 0, nullptr, 0, e); }, kMonitorOk},
    {"ReadBlockNegativeLength", [](auto& s, auto h, auto* e) { s.SbReadBlock(h, 0, nullptr, -1, e); },
     kMonitorBadArgument},
    {"ReadBlockIntoNowhere", [](auto& s, auto h, auto* e) { s.SbReadBlock(h, 0, nullptr, 4, e); },
     kMonitorBadArgument},
    {"ReadBlockOnUnknownHandle",
     [](auto& s, auto h, auto* e) {
         std::uint8_t b[4];
         s.SbReadBlock(h + 1, 0, b, 4, e);
     },
     kMonitorNotOpen},
};

TEST_P(ArgumentTest, ErrorAlwaysWritten)
{
    ServerOnPty pty({ModeSwitch()});
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    // Three distinct starting values, so at most one can equal the expected code, and a call that
    // leaves error alone fails on the others.
    for (std::int32_t before : {-77, 0, 99}) {
        std::int32_t error = before;
        GetParam().call(pty.server, handle, &error);
        EXPECT_EQ(error, GetParam().expected) << "error was " << before << " before the call";
    }
    // Every case is refused or done without a request.
    EXPECT_EQ(pty.peer.Received().size(), 1u) << "nothing but the mode switch may reach the device";
}

INSTANTIATE_TEST_SUITE_P(Server, ArgumentTest, ::testing::ValuesIn(kArguments),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Arguments, NullOutParametersAreNotWrittenThrough)
{
    ServerOnPty pty({ModeSwitch()});
    const std::int32_t handle = pty.OpenScanned();
    ASSERT_NE(handle, 0);
    std::int32_t value = 0;
    // With a null error pointer, the read, write and go must send nothing, as the single received
    // request confirms.
    pty.server.SbReadWord(handle, &value, 0, nullptr);
    pty.server.SbWriteWord(handle, 0, 0, nullptr);
    pty.server.SbGo(handle, 0, nullptr);
    pty.server.SbOpen(Text("x"), nullptr);
    // OpenPath with nowhere to put the handle is refused as a bad argument before the port is
    // touched.
    EXPECT_EQ(pty.server.OpenPath(pty.peer.SlavePath(), nullptr), kMonitorBadArgument);
    EXPECT_EQ(pty.peer.Received().size(), 1u);
}

}  // namespace
