// Linux serial ports read from sysfs: which ttys are ports, their device
// nodes, and their USB ids from a tty's USB parent, however many levels up.
#include "samba/PortNames.h"
#include "platform/posix/SysfsPorts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

SystemPort Monitor(const std::string& path, const std::string& shortName)
{
    return {path, shortName, kMonitorVendorId, kMonitorProductId};
}

SystemPort Plain(const std::string& path, const std::string& shortName)
{
    return {path, shortName, {}, {}};
}

// A sysfs tree as the kernel lays it out: class/tty/<name> links into the
// device tree, the USB device some levels above the tty.
class FakeSysfs {
public:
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
        std::filesystem::create_directory_symlink("../../devices/" + devicePath,
                                                  m_root / "class/tty" / dir.filename());
    }
    // The kernel's own ttys: consoles and pseudo-terminal masters.
    void AddVirtualTty(const std::string& name)
    {
        AddTty("virtual/tty/" + name);
    }
    void SetNode(const std::string& devicePath, const std::string& devname)
    {
        std::ofstream(m_root / "devices" / devicePath / "uevent") << "MAJOR=166\nMINOR=0\nDEVNAME=" << devname << "\n";
    }
    void SetIds(const std::string& usbDevice, const char* vendor, const char* product)
    {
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
    sys.AddTty("usb1/1-3/1-3:1.0/tty/ttyACM0");
    sys.AddTty("usb1/1-4/1-4:1.0/ttyUSB0/tty/ttyUSB0");
    sys.AddTty("platform/serial8250/tty/ttyS0");
    std::vector<SystemPort> ports{Plain("/dev/ttyACM0", "ttyACM0"), Plain("/dev/ttyUSB0", "ttyUSB0"),
                                  Plain("/dev/ttyS0", "ttyS0")};

    TakeUsbIdsFromSysfs(ports, sys.Root());
    EXPECT_FALSE(ports[0].vendorId.has_value()) << "no ids anywhere yet";
    EXPECT_EQ(NamePorts(ports)[0].name, "/dev/ttyACM0");

    sys.SetIds("usb1/1-3", "03eb", "6124");
    sys.SetIds("usb1/1-4", "0403", "6001");
    TakeUsbIdsFromSysfs(ports, sys.Root());
    EXPECT_EQ(ports[0].vendorId, kMonitorVendorId);
    EXPECT_EQ(ports[0].productId, kMonitorProductId);
    EXPECT_EQ(ports[1].vendorId, 0x0403) << "a USB serial adapter three levels up";
    EXPECT_EQ(ports[1].productId, 0x6001);
    EXPECT_FALSE(ports[2].vendorId.has_value()) << "a port with no USB device above it";
    EXPECT_EQ(NamePorts(ports)[0].name, "\\USBserial\\COM1 (/dev/ttyACM0)");
}

TEST(SysfsTtys, PortsAreTheTtysOfDevicesWithTheirNodes)
{
    FakeSysfs sys;
    sys.AddTty("usb1/1-3/1-3:1.0/tty/ttyACM0");
    sys.SetNode("usb1/1-3/1-3:1.0/tty/ttyACM0", "ttyACM0");
    sys.AddTty("usb1/1-4/1-4:1.0/ttyUSB0/tty/ttyUSB0");
    sys.SetNode("usb1/1-4/1-4:1.0/ttyUSB0/tty/ttyUSB0", "serial/by-hand");
    sys.AddTty("platform/serial8250/tty/ttyS0");  // no uevent: the default node
    sys.AddVirtualTty("tty0");
    sys.AddVirtualTty("ptmx");
    sys.AddVirtualTty("console");

    const std::vector<SystemPort> ports = ListSysfsTtys(sys.Root());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].shortName, "ttyACM0");
    EXPECT_EQ(ports[0].path, "/dev/ttyACM0");
    EXPECT_EQ(ports[1].shortName, "ttyS0");
    EXPECT_EQ(ports[1].path, "/dev/ttyS0");
    EXPECT_EQ(ports[2].shortName, "ttyUSB0");
    EXPECT_EQ(ports[2].path, "/dev/serial/by-hand");
    for (const SystemPort& port : ports)
        EXPECT_FALSE(port.vendorId.has_value()) << "ids are TakeUsbIdsFromSysfs's";
}

TEST(SysfsTtys, NoTtyClassMeansNoPorts)
{
    EXPECT_TRUE(ListSysfsTtys("/nonexistent-sysfs-root").empty());
}

TEST(SysfsIds, IdsKnownFromElsewhereStayWhenSysfsHasNone)
{
    FakeSysfs sys;
    std::vector<SystemPort> ports{Monitor("/dev/ttyACM7", "ttyACM7"), Monitor("/dev/x", "../escape")};
    TakeUsbIdsFromSysfs(ports, sys.Root());
    EXPECT_EQ(ports[0].vendorId, kMonitorVendorId);
    EXPECT_EQ(ports[1].vendorId, kMonitorVendorId);
}

}  // namespace
