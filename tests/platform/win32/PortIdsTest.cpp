// The text side of Windows serial ports: the device path a port name opens,
// and the USB ids found in a device's hardware ids.
#include "platform/win32/PortIds.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below: name becomes the test's name through the lambda at the suite's
// instantiation, given is the port name passed in, and opened is the path expected back.
struct PathCase {
    const char* name;
    std::string given;
    std::string opened;
};

class ComDevicePathTest : public ::testing::TestWithParam<PathCase> {};

// Only "COM" followed by digits alone gets the "\\.\" prefix, and it is upper-cased on the way
// (com3 gives \\.\COM3); a name already prefixed, a name without a number, one with text after the
// number, or another device name comes back unchanged.
const PathCase kPaths[] = {
    {"BareName", "COM7", "\\\\.\\COM7"},
    {"TwoDigits", "COM12", "\\\\.\\COM12"},
    {"LowerCase", "com3", "\\\\.\\COM3"},
    {"DevicePathKept", "\\\\.\\COM7", "\\\\.\\COM7"},
    {"LongPathKept", "\\\\?\\COM7", "\\\\?\\COM7"},
    {"NoNumberKept", "COM", "COM"},
    {"TrailingTextKept", "COM7x", "COM7x"},
    {"OtherNameKept", "LPT1", "LPT1"},
};

TEST_P(ComDevicePathTest, Opens)
{
    EXPECT_EQ(ComDevicePath(GetParam().given), GetParam().opened);
}

// Each instance is named after its row, so a failure reads as
// Names/ComDevicePathTest.Opens/LowerCase; gtest needs these names unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, ComDevicePathTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

// vendor and product are only checked when found is true; rows with found false leave them 0.
struct IdsCase {
    const char* name;
    std::vector<std::string> hardwareIds;
    bool found;
    std::uint16_t vendor, product;
};

class UsbIdsTest : public ::testing::TestWithParam<IdsCase> {};

// Any id in the list may carry the ids (SecondIdHoldsThem), in either case; a non-hex digit (03XB)
// or fewer than four digits (PID_61) leave that id unreadable, so a list holding only such an id
// gives no result.
const IdsCase kIds[] = {
    {"Monitor", {"USB\\VID_03EB&PID_6124&REV_0110", "USB\\VID_03EB&PID_6124"}, true, 0x03EB, 0x6124},
    {"LowerCase", {"usb\\vid_03eb&pid_6124"}, true, 0x03EB, 0x6124},
    {"SecondIdHoldsThem", {"ACPI\\PNP0501", "USB\\VID_1A86&PID_7523"}, true, 0x1A86, 0x7523},
    {"UartHasNone", {"ACPI\\PNP0501", "*PNP0501"}, false, 0, 0},
    {"NoIdsAtAll", {}, false, 0, 0},
    {"BrokenHexIsNoId", {"USB\\VID_03XB&PID_6124"}, false, 0, 0},
    {"CutShort", {"USB\\VID_03EB&PID_61"}, false, 0, 0},
};

TEST_P(UsbIdsTest, Found)
{
    const std::optional<UsbIds> ids = UsbIdsOfHardwareIds(GetParam().hardwareIds);
    // An assertion, so a missing value stops the test before ids is dereferenced below.
    ASSERT_EQ(ids.has_value(), GetParam().found);
    if (ids) {
        EXPECT_EQ(ids->vendorId, GetParam().vendor);
        EXPECT_EQ(ids->productId, GetParam().product);
    }
}

INSTANTIATE_TEST_SUITE_P(HardwareIds, UsbIdsTest, ::testing::ValuesIn(kIds),
                         [](const ::testing::TestParamInfo<IdsCase>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

struct LocationCase {
    const char* name;
    std::vector<std::string> locationPaths;
    std::string usbPath;
};

class UsbPathOfLocationPathsTest : public ::testing::TestWithParam<LocationCase> {};

// The bus is USBROOT's index plus one and the ports follow in order, joined by dots:
// USBROOT(1)#USB(1)#USB(3) gives "2-1.3". A USBMI segment names an interface, not a port ("1-2");
// a path that ends at the root hub, has no USBROOT, or has a non-number or an unclosed parenthesis
// gives "". Among several paths, the one through USBROOT is used.
const LocationCase kLocations[] = {
    {"PortOnTheRootHub", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"}, "1-3"},
    {"BehindAHub", {"PCIROOT(0)#PCI(1400)#USBROOT(1)#USB(1)#USB(3)"}, "2-1.3"},
    {"InterfaceOfACompositeDevice", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)"}, "1-2"},
    {"AcpiPathBeforeThePciOne", {"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"}, "1-4"},
    {"RootHubItself", {"PCIROOT(0)#PCI(1400)#USBROOT(0)"}, ""},
    {"NoUsb", {"PCIROOT(0)#PCI(1F00)"}, ""},
    {"Nothing", {}, ""},
    {"Malformed", {"USBROOT(x)#USB(1)", "USBROOT(0#USB(1)"}, ""},
};

TEST_P(UsbPathOfLocationPathsTest, GivesBusAndPorts)
{
    EXPECT_EQ(UsbPathOfLocationPaths(GetParam().locationPaths), GetParam().usbPath);
}

INSTANTIATE_TEST_SUITE_P(Locations, UsbPathOfLocationPathsTest, ::testing::ValuesIn(kLocations),
                         [](const ::testing::TestParamInfo<LocationCase>& row) { return std::string(row.param.name); });

}  // namespace
