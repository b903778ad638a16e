// Port naming: monitor ports first and recognisable, everything fits its
// slot, at most ten names, each mapped back to its system path.
#include "PortNames.h"
#include "SambaServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Table rows print as their names in test output.
template <typename Row>
    requires requires(const Row& row) { row.name; }
// Only types with a name member match, so gtest prints each parameter row by its name rather than
// as a byte dump.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Carries the monitor's vendor and product ids, which NamePorts recognises as a monitor.
SystemPort Monitor(const std::string& path, const std::string& shortName)
{
    return {path, shortName, kMonitorVendorId, kMonitorProductId};
}

// Has no ids, so NamePorts treats it as an ordinary port.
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

// 18 + 90 = 108 characters. The cases below expect a path this long to be replaced by its short
// name.
const std::string kLong = "/dev/serial/by-id/" + std::string(90, 'x');

// Monitors are named "\USBserial\COM<n> (<path>)" with n one above the node number, so ttyACM3
// becomes COM4. A number that is already taken moves to the next free one, so ttyUSB0 becomes COM2
// after ttyACM0 has COM1. Monitors come first and other ports keep their input order. Only the
// monitor's exact product id counts: vendor 0x6119 alone is plain. When path and short name are
// both too long, a monitor keeps the bare COM name and a plain port is dropped.
const NamingCase kNaming[] = {
    {"MonitorCarriesItsPath", {Monitor("/dev/ttyACM0", "ttyACM0")},
     {{"\\USBserial\\COM1 (/dev/ttyACM0)", "/dev/ttyACM0"}}},
    {"NodeNumberKept", {Monitor("/dev/ttyACM3", "ttyACM3")}, {{"\\USBserial\\COM4 (/dev/ttyACM3)", "/dev/ttyACM3"}}},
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
    // NamePorts works only from the SystemPort list; each expected row pairs a shown name with the
    // path it maps back to.
    const std::vector<NamedPort> named = NamePorts(GetParam().ports);
    // The size is asserted first, so the indexed loop never reads past the expected rows.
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
    // Eleven plain ports, then one monitor listed last, make twelve ports for kPortSlots slots.
    for (int i = 0; i < 11; ++i)
        ports.push_back(Plain("/dev/ttyS" + std::to_string(i), "ttyS" + std::to_string(i)));
    ports.push_back(Monitor("/dev/ttyACM0", "ttyACM0"));
    const std::vector<NamedPort> named = NamePorts(ports);
    // The list is cut to kPortSlots entries. The monitor is moved to slot 0, so slots 1 to 9 hold
    // ttyS0 to ttyS8, and ttyS9 and ttyS10 are dropped.
    ASSERT_EQ(named.size(), std::size_t(kPortSlots));
    EXPECT_EQ(named[0].path, "/dev/ttyACM0");
    EXPECT_EQ(named[9].path, "/dev/ttyS8");
}

// A sysfs tree as the kernel lays it out: class/tty/<name> links into the
// device tree, the USB device some levels above the tty.
class FakeSysfs {
public:
    // The root is named after the process id so that concurrent test processes do not share it.
    // Removing it first clears anything an earlier run left behind.
    FakeSysfs() : m_root(std::filesystem::temp_directory_path() / ("verdane-sysfs-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "class/tty");
    }
    ~FakeSysfs() { std::filesystem::remove_all(m_root); }

    // devicePath below devices/, e.g. "usb1/1-3/1-3:1.0/tty/ttyACM0"
    void AddTty(const std::string& devicePath)
    {
        const std::filesystem::path dir = m_root / "devices" / devicePath;
        std::filesystem::create_directories(dir);
        // The relative target climbs from class/tty back to the root, as real sysfs links do. The
        // link is named after the last path component, such as ttyACM0.
        std::filesystem::create_directory_symlink("../../devices/" + devicePath,
                                                  m_root / "class/tty" / dir.filename());
    }
    void SetIds(const std::string& usbDevice, const char* vendor, const char* product)
    {
        // Each value is written with a trailing newline, as sysfs attributes end. The lookup has
        // to read through that newline.
        std::ofstream(m_root / "devices" / usbDevice / "idVendor") << vendor << "\n";
        std::ofstream(m_root / "devices" / usbDevice / "idProduct") << product << "\n";
    }
    std::string Root() const { return m_root.string(); }

private:
    std::filesystem::path m_root;
};

// A freshly plugged monitor is listed before udev has its ids: the ids come
// from sysfs, so the port is recognised as soon as the kernel shows them.
TEST(SysfsIds, PortListedWithoutIdsGainsThemFromSysfs)
{
    FakeSysfs sys;
    // The monitor's ids will sit at usb1/1-3. The adapter's ids sit at usb1/1-4, with an extra
    // ttyUSB0 level in between. ttyS0 has no USB device anywhere above it.
    sys.AddTty("usb1/1-3/1-3:1.0/tty/ttyACM0");
    sys.AddTty("usb1/1-4/1-4:1.0/ttyUSB0/tty/ttyUSB0");
    sys.AddTty("platform/serial8250/tty/ttyS0");
    std::vector<SystemPort> ports{Plain("/dev/ttyACM0", "ttyACM0"), Plain("/dev/ttyUSB0", "ttyUSB0"),
                                  Plain("/dev/ttyS0", "ttyS0")};

    // This first pass runs before any id files exist. The ports stay without ids, so ttyACM0 is
    // still named by its path.
    TakeUsbIdsFromSysfs(ports, sys.Root());
    EXPECT_FALSE(ports[0].vendorId.has_value()) << "no ids anywhere yet";
    EXPECT_EQ(NamePorts(ports)[0].name, "/dev/ttyACM0");

    // "03eb" and "6124" must parse as hex to kMonitorVendorId and kMonitorProductId, as the
    // assertions below check.
    sys.SetIds("usb1/1-3", "03eb", "6124");
    sys.SetIds("usb1/1-4", "0403", "6001");
    TakeUsbIdsFromSysfs(ports, sys.Root());
    EXPECT_EQ(ports[0].vendorId, kMonitorVendorId);
    EXPECT_EQ(ports[0].productId, kMonitorProductId);
    EXPECT_EQ(ports[1].vendorId, 0x0403) << "a USB serial adapter three levels up";
    EXPECT_EQ(ports[1].productId, 0x6001);
    EXPECT_FALSE(ports[2].vendorId.has_value()) << "a port with no USB device above it";
    // With its ids now known, the same port is named as monitor COM1.
    EXPECT_EQ(NamePorts(ports)[0].name, "\\USBserial\\COM1 (/dev/ttyACM0)");
}

TEST(SysfsIds, IdsKnownFromElsewhereStayWhenSysfsHasNone)
{
    FakeSysfs sys;
    // The tree is empty, and "../escape" is a short name that climbs out of class/tty. In both
    // cases the ids the ports already had are kept.
    std::vector<SystemPort> ports{Monitor("/dev/ttyACM7", "ttyACM7"), Monitor("/dev/x", "../escape")};
    TakeUsbIdsFromSysfs(ports, sys.Root());
    EXPECT_EQ(ports[0].vendorId, kMonitorVendorId);
    EXPECT_EQ(ports[1].vendorId, kMonitorVendorId);
}

}  // namespace
