// Finding the bootloader port among the server's names, opening it, identifying
// the chip, and a server that cannot be created.
#include "platform/RomMonitorError.h"
#include "samba/SambaUpdater.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// A server that writes raw bytes into slots, terminators or not.
class RawSlotServer : public FakeSambaServer {
public:
    // Each entry is copied raw into the slot with the same index, cut to kPortNameBytes, so a test
    // can place a name that holds no zero byte.
    std::vector<std::vector<std::uint8_t>> rawSlots;
    // The scan counts itself in scans and writes only the first rawSlots.size() slots, leaving any
    // later slot as the caller left it.
    void SbScanPorts(std::uint8_t** list) override
    {
        ++scans;
        for (std::size_t i = 0; i < rawSlots.size(); ++i)
            std::memcpy(list[i], rawSlots[i].data(), std::min<std::size_t>(rawSlots[i].size(), kPortNameBytes));
    }
};

// One row of the port-scan table: the names the server reports in slot order, whether a bootloader
// port must be found, and the exact name PortName must then return.
struct PortCase {
    const char* name;
    std::vector<std::string> ports;
    bool found;
    std::string chosen;
};

class FindBootloaderPortTest : public ::testing::TestWithParam<PortCase> {};

const PortCase kPortCases[] = {
    {"UpperCase", {"\\USBSERIAL\\COM4"}, true, "\\USBSERIAL\\COM4"},
    {"MixedCaseKeptAsGiven", {"\\USBserial\\COM4 (/dev/ttyACM0)"}, true, "\\USBserial\\COM4 (/dev/ttyACM0)"},
    {"InSlot3BehindOthers", {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "\\USBserial\\COM9"}, true,
     "\\USBserial\\COM9"},
    {"TwoMatchesLowerSlotWins", {"/dev/ttyS0", "x\\usbserial\\com1", "\\USBserial\\COM2"}, true, "x\\usbserial\\com1"},
    {"PlainSerialPort", {"/dev/ttyS0", "/dev/ttyUSB0", "COM3"}, false, ""},
    {"NoPorts", {}, false, ""},
    {"TextSplitIsNoMatch", {"\\USBserial", "\\COM1"}, false, ""},
};

// A fresh server and updater for each row, so no earlier scan can leave a chosen name behind.
TEST_P(FindBootloaderPortTest, ScansSlotsInOrder)
{
    auto server = std::make_shared<FakeSambaServer>();
    server->ports = GetParam().ports;
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    EXPECT_EQ(samba.FindBootloaderPort(), GetParam().found);
    if (GetParam().found) {
        EXPECT_STREQ(samba.PortName(), GetParam().chosen.c_str());
    } else {
        // When the first scan matches nothing, no name has been chosen, so PortName stays null.
        EXPECT_EQ(samba.PortName(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Samba, FindBootloaderPortTest, ::testing::ValuesIn(kPortCases),
                         NameOf());

TEST(FindBootloaderPort, UnfilledSlotsNeverMatchEvenAfterAnEarlierScan)
{
    auto server = std::make_shared<FakeSambaServer>();
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    // The updater already exists here; the server is shared, so setting its ports now still
    // changes what the next scan reports.
    server->ports = {"/dev/ttyS0", "\\USBserial\\COM1"};
    ASSERT_TRUE(samba.FindBootloaderPort());
    // The next scan fills only slot 0: slot 1 must read as empty, not as last time's name.
    server->ports = {"/dev/ttyS0"};
    EXPECT_FALSE(samba.FindBootloaderPort());
    EXPECT_STREQ(samba.PortName(), "\\USBserial\\COM1") << "the old name stays when nothing matched";
}

TEST(FindBootloaderPort, UnterminatedNameNeverMatchesNorReadsPastItsSlot)
{
    auto server = std::make_shared<RawSlotServer>();
    // The slot is kPortNameBytes of 'A' with no terminator anywhere in it.
    std::vector<std::uint8_t> unterminated(kPortNameBytes, 'A');
    const char match[] = "\\USBserial\\COM1";
    // The 15 characters of the match land at offsets 50 to 64 without a terminator, so
    // kPortNameBytes must be at least 65.
    std::memcpy(unterminated.data() + 50, match, sizeof match - 1);  // no zero inside the slot
    // Slot 1 begins with a match that slot 0 would run into if read past its end.
    std::vector<std::uint8_t> next(match, match + sizeof match);
    // First scan: slot 1 holds a terminated "/dev", so the only match lies inside slot 0's
    // unterminated text, and it must not be found.
    server->rawSlots = {unterminated, {'/', 'd', 'e', 'v', 0}};
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    EXPECT_FALSE(samba.FindBootloaderPort());
    // Second scan: slot 1 is the whole match with its terminator. Finding it shows that slot 0 was
    // passed over and slot 1 was read from its own start.
    server->rawSlots = {unterminated, next};
    EXPECT_TRUE(samba.FindBootloaderPort());
    EXPECT_STREQ(samba.PortName(), match);
}

// One chip row: the value the server's chip-ID read returns, the error that read reports, and the
// index IdentifyChip must return, with -1 for none.
struct ChipCase {
    const char* name;
    std::uint32_t cidr;
    std::int32_t readError;
    int expected;
};

class IdentifyChipTest : public ::testing::TestWithParam<ChipCase> {};

// Rows 0 to 5 each map one value to its index. VersionBitsMasked differs from Sam4s8 only in its
// low five bits (0x...FF against 0x...E0), and ExtensionBitMasked differs from Sam4s4 only in bit
// 31. NoRow fits no row, and a nonzero read error gives -1 even for a matching value.
const ChipCase kChipCases[] = {
    {"Sam3s2", 0x28AA0760, 0, 0},
    {"Sam3s4", 0x28A00960, 0, 1},
    {"Sam3s8", 0x28AB0A60, 0, 2},
    {"Sam4s2", 0x28AB07E0, 0, 3},
    {"Sam4s4", 0x28AB09E0, 0, 4},
    {"Sam4s8", 0x28AC0AE0, 0, 5},
    {"VersionBitsMasked", 0x28AC0AE1 | 0x1F, 0, 5},
    {"ExtensionBitMasked", 0xA8AB09E0, 0, 4},
    {"NoRow", 0x28AB09C0, 0, -1},
    {"ReadErrorDespiteMatch", 0x28AB09E0, 3, -1},
};

// The port is found and opened first, because IdentifyChip needs an open port; 7 is the handle the
// server hands out for that name.
TEST_P(IdentifyChipTest, MasksAndLooksUp)
{
    auto server = std::make_shared<FakeSambaServer>();
    server->chipId = GetParam().cidr;
    server->readError = GetParam().readError;
    server->ports = {"\\USBserial\\COM1"};
    server->openable["\\USBserial\\COM1"] = 7;
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    ASSERT_TRUE(samba.FindBootloaderPort());
    ASSERT_TRUE(samba.OpenPort());
    EXPECT_EQ(samba.PortHandle(), 7);
    EXPECT_EQ(samba.IdentifyChip(), GetParam().expected);
    EXPECT_EQ(samba.ChipIndex(), GetParam().expected);
    // ChipId keeps the raw value, bits that were masked included, even when no row matched.
    EXPECT_EQ(samba.ChipId(), GetParam().cidr) << "the register as read, for a line that names an unknown chip";
    EXPECT_EQ(samba.IdentifyError(), GetParam().readError);
}

INSTANTIATE_TEST_SUITE_P(Samba, IdentifyChipTest, ::testing::ValuesIn(kChipCases),
                         NameOf());

// With no port found and none open, IdentifyChip returns -1 before any read reaches the server,
// which the reads counter proves.
TEST(IdentifyChip, NoOpenPortMakesNoServerCall)
{
    auto server = std::make_shared<FakeSambaServer>();
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    samba.FindBootloaderPort();
    EXPECT_EQ(samba.IdentifyChip(), -1);
    EXPECT_EQ(server->reads.load(), 0);
}

// MonitorPorts lists each slot that matches the bootloader rule, in slot order, and leaves
// PortName unset.
TEST(MonitorPorts, ByDefaultTheScansBootloaderNamesInSlotOrder)
{
    auto server = std::make_shared<FakeSambaServer>();
    server->ports = {"/dev/ttyS0", "\\USBserial\\COM2", "COM3", "x\\usbserial\\com1"};
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    std::vector<std::string> paths;
    for (const MonitorPort& port : samba.MonitorPorts())
        paths.push_back(port.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"\\USBserial\\COM2", "x\\usbserial\\com1"}));
    EXPECT_EQ(samba.PortName(), nullptr) << "listing the ports chooses none";
}

// The ways a session comes to an open port, and what each asks of the server.
struct OpenCase {
    const char* name;
    // Brings the session to an open port in one of the ways listed below and returns whether it is
    // open.
    std::function<bool(CSambaUpdater&)> open;
    bool opened;
    // How many port scans the server must have seen by the time the port is open.
    int scans;
};

// Opening by name needs no scan, and neither does OpenPath with a system path. OpenPort without a
// found port fails and does not scan. OpenPath reports through kMonitorOk rather than a bool.
const OpenCase kOpenCases[] = {
    {"FoundByScan", [](CSambaUpdater& s) { return s.FindBootloaderPort() && s.OpenPort(); }, true, 1},
    {"NothingFoundYet", [](CSambaUpdater& s) { return s.OpenPort(); }, false, 0},
    {"ByNameFromTheScan", [](CSambaUpdater& s) { return s.OpenPort("\\USBserial\\COM4"); }, true, 0},
    {"BySystemPathWithoutAScan", [](CSambaUpdater& s) { return s.OpenPath("/dev/ttyACM0") == kMonitorOk; }, true, 0},
    {"UnknownSystemPath", [](CSambaUpdater& s) { return s.OpenPath("/dev/ttyACM9") == kMonitorOk; }, false, 0},
};

class OpenPortTest : public ::testing::TestWithParam<OpenCase> {};

// However the port was opened, two ClosePort calls close handle 7 once. A session that never
// opened a port closes nothing, and the handle reads 0 afterwards.
TEST_P(OpenPortTest, OpensAndClosesOnce)
{
    auto server = std::make_shared<FakeSambaServer>();
    server->ports = {"\\USBserial\\COM4"};
    // Both the scanned name and the system path open with handle 7; "/dev/ttyACM9" is not listed,
    // so opening it fails.
    server->openable = {{"\\USBserial\\COM4", 7}, {"/dev/ttyACM0", 7}};
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    EXPECT_EQ(GetParam().open(samba), GetParam().opened);
    EXPECT_EQ(samba.PortHandle(), GetParam().opened ? 7 : 0);
    EXPECT_EQ(server->scans.load(), GetParam().scans);
    samba.ClosePort();
    samba.ClosePort();
    EXPECT_EQ(samba.PortHandle(), 0);
    EXPECT_EQ(server->closedHandles, GetParam().opened ? std::vector<std::int32_t>{7} : std::vector<std::int32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Samba, OpenPortTest, ::testing::ValuesIn(kOpenCases), NameOf());

// Each updater uses the server from its own factory, so each server sees exactly one scan.
TEST(ServerFactory, EachSessionConnectsThroughItsOwn)
{
    auto withPrinter = std::make_shared<FakeSambaServer>();
    withPrinter->ports = {"\\USBserial\\COM1"};
    auto empty = std::make_shared<FakeSambaServer>();
    FakeSambaFactory a(withPrinter), b(empty);
    CSambaUpdater first(a.Make()), second(b.Make());
    EXPECT_TRUE(first.FindBootloaderPort());
    EXPECT_FALSE(second.FindBootloaderPort());
    EXPECT_EQ(withPrinter->scans.load(), 1);
    EXPECT_EQ(empty->scans.load(), 1);
}

// This factory's creation fails with ENOENT. Five scans create the server once and show one
// message box, and no scan ever reaches the server.
TEST(ConnectServer, FailureIsReportedOnceAndNeverRetried)
{
    MessageBoxRecorder boxes;
    auto server = std::make_shared<FakeSambaServer>();
    server->ports = {"\\USBserial\\COM1"};
    FakeSambaFactory factory(server, ENOENT);
    CSambaUpdater samba(factory.Make());
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_FALSE(samba.FindBootloaderPort());
    EXPECT_EQ(factory.creations.load(), 1);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_FALSE(boxes.Calls()[0].text.empty());
    // After the failure the updater still holds a connection object, but that connection has no
    // server inside it.
    ASSERT_TRUE(samba.HasConnection());
    EXPECT_FALSE(samba.HoldsServer());
    EXPECT_EQ(server->scans.load(), 0) << "a connection without a server delivers nothing";
}

// A default SambaConnection holds no server. Its calls must leave the caller's out-parameters as
// they were, shown by the values 42, 43 and 44.
TEST(ConnectServer, ConnectionWithoutServerWritesNoOutParameters)
{
    SambaConnection empty;
    std::int32_t handle = 42, value = 43, error = 44;
    empty.SbOpen(reinterpret_cast<const std::uint8_t*>("x"), &handle);
    empty.SbReadWord(1, &value, 0, &error);
    EXPECT_EQ(handle, 42);
    EXPECT_EQ(value, 43);
    EXPECT_EQ(error, 44);
}

}  // namespace
