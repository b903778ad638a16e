// Port naming: monitor ports first and recognisable, everything fits its
// slot, at most ten names, each mapped back to its system path.
#include "samba/PortNames.h"
#include "samba/SambaServer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

// Table rows print as their names in test output.
template <typename Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Monitor ports carry the monitor's vendor and product ids, while plain ports carry none.
SystemPort Monitor(const std::string& path, const std::string& shortName)
{
    return {path, shortName, kMonitorVendorId, kMonitorProductId};
}

SystemPort Plain(const std::string& path, const std::string& shortName)
{
    return {path, shortName, {}, {}};
}

struct NamingCase {
    const char* name;
    std::vector<SystemPort> ports;
    std::vector<NamedPort> expected;
};

class NamePortsTest : public ::testing::TestWithParam<NamingCase> {};

// A path of 108 characters, too long for a name, so the short name has to be used.
const std::string kLong = "/dev/serial/by-id/" + std::string(90, 'x');

// A monitor port becomes "\\USBserial\\COMn (path)": a node number k gives n = k + 1, a Windows
// COMn keeps its n, and a taken number moves to the next free one. Monitors come first, then plain
// ports in their given order, and another product id counts as plain. A path that is too long
// gives way to the short name; if neither fits, a monitor keeps the bare name and a plain port is
// dropped.
const NamingCase kNaming[] = {
    {"MonitorCarriesItsPath", {Monitor("/dev/ttyACM0", "ttyACM0")},
     {{"\\USBserial\\COM1 (/dev/ttyACM0)", "/dev/ttyACM0"}}},
    {"NodeNumberKept", {Monitor("/dev/ttyACM3", "ttyACM3")}, {{"\\USBserial\\COM4 (/dev/ttyACM3)", "/dev/ttyACM3"}}},
    {"WindowsPortKeepsItsOwnNumber",
     {Monitor("COM12", "COM12"), Monitor("COM3", "COM3")},
     {{"\\USBserial\\COM12 (COM12)", "COM12"}, {"\\USBserial\\COM3 (COM3)", "COM3"}}},
    {"SameNodeNumberGetsNextFree",
     {Monitor("/dev/ttyACM0", "ttyACM0"), Monitor("/dev/ttyUSB0", "ttyUSB0")},
     {{"\\USBserial\\COM1 (/dev/ttyACM0)", "/dev/ttyACM0"}, {"\\USBserial\\COM2 (/dev/ttyUSB0)", "/dev/ttyUSB0"}}},
    {"MonitorsBeforeOtherPorts",
     {Plain("/dev/ttyS0", "ttyS0"), Monitor("/dev/ttyACM1", "ttyACM1"), Plain("/dev/ttyUSB0", "ttyUSB0")},
     {{"\\USBserial\\COM2 (/dev/ttyACM1)", "/dev/ttyACM1"},
      {"/dev/ttyS0", "/dev/ttyS0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"}}},
    {"OtherProductOfTheVendorIsPlain",
     {{"/dev/ttyACM0", "ttyACM0", kMonitorVendorId, 0x6119}},
     {{"/dev/ttyACM0", "/dev/ttyACM0"}}},
    {"LongPathUsesShortName", {Monitor(kLong, "ttyACM0")}, {{"\\USBserial\\COM1 (ttyACM0)", kLong}}},
    {"NothingShortEnoughLeavesTheBareName", {Monitor(kLong, std::string(100, 'y'))}, {{"\\USBserial\\COM1", kLong}}},
    {"PlainLongPathUsesShortName", {Plain(kLong, "ttyS9")}, {{"ttyS9", kLong}}},
    {"PlainWithNoShortFormIsLeftOut", {Plain(kLong, std::string(100, 'y'))}, {}},
    {"NoPorts", {}, {}},
};

TEST_P(NamePortsTest, NamesAndPaths)
{
    const std::vector<NamedPort> named = NamePorts(GetParam().ports);
    // The sizes are checked first so that the loop never indexes past the expected list.
    ASSERT_EQ(named.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i].name, GetParam().expected[i].name) << "slot " << i;
        EXPECT_EQ(named[i].path, GetParam().expected[i].path) << "slot " << i;
        // Every name must be strictly shorter than kPortNameBytes.
        EXPECT_LT(named[i].name.size(), std::size_t(kPortNameBytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, NamePortsTest, ::testing::ValuesIn(kNaming),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NamePorts, AtMostTenAndMonitorsAreNeverCrowdedOut)
{
    std::vector<SystemPort> ports;
    for (int i = 0; i < 11; ++i)
        ports.push_back(Plain("/dev/ttyS" + std::to_string(i), "ttyS" + std::to_string(i)));
    ports.push_back(Monitor("/dev/ttyACM0", "ttyACM0"));
    // Eleven plain ports and one monitor: only kPortSlots names are kept, the monitor moves to
    // slot 0, and ttyS0 to ttyS8 fill the rest, so ttyS9 and ttyS10 are dropped.
    const std::vector<NamedPort> named = NamePorts(ports);
    ASSERT_EQ(named.size(), std::size_t(kPortSlots));
    EXPECT_EQ(named[0].path, "/dev/ttyACM0");
    EXPECT_EQ(named[9].path, "/dev/ttyS8");
}

}  // namespace
