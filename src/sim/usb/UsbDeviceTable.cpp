// One row per emulated device: where it sits on bus 1 and what it says of itself.
#include "UsbDeviceTable.h"

namespace {

// Every device's sysPath derives from this root hub path, each port adding "/1-N".
const std::string kRootPath = "/devices/pci0000:00/0000:00:14.0/usb1";

constexpr std::uint8_t kHubClass = 9;
constexpr std::uint8_t kPrinterClass = 7;
constexpr std::uint8_t kVendorClass = 0xFF;

// Each entry is class, subclass, protocol, then endpoints as address, attributes, packet size: the
// hubs have one interrupt IN endpoint of 2 bytes, the printer a bulk OUT at 0x01 and a bulk IN at
// 0x82, the vendor devices a bulk OUT only.
const InterfaceLayout kHubInterface{kHubClass, 0, 0, {{0x81, 3, 2}}};
const InterfaceLayout kPrinterInterface{kPrinterClass, 1, 2, {{0x01, 2, 64}, {0x82, 2, 64}}};
const InterfaceLayout kVendorInterface{kVendorClass, 0, 0, {{0x01, 2, 64}}};

}  // namespace

EmulatedDeviceLayout RootHubLayout()
{
    // An empty serial gives the root hub no serial string index.
    return {kRootPath, 1, 1, 0x1D6B, 0x0001, kHubClass, {kHubInterface}, "Linux", "Emulated root hub", ""};
}

EmulatedDeviceLayout PrinterLayout(const std::string& serial)
{
    // Device class 0 leaves the class to the interface, here the printer class.
    return {kRootPath + "/1-1", 1, 2, 0x03EB, 0x5730, 0, {kPrinterInterface},
            "Verdane test bench", "Dot-matrix printer update device", serial};
}

EmulatedDeviceLayout ExtraPrinterLayout(const std::string& serial, unsigned number)
{
    // Serial "S" with number 2 gives "S-2" on port 1-5 as device 7; number 4 gives port 1-7 and
    // device 9. An empty serial stays empty.
    EmulatedDeviceLayout layout = PrinterLayout(serial.empty() ? "" : serial + "-" + std::to_string(number));
    layout.sysPath = kRootPath + "/1-" + std::to_string(number + 3);
    layout.devnum = std::uint8_t(number + 5);  // after the other devices (3 to 6), before replugs (10 on)
    return layout;
}

std::vector<EmulatedDeviceLayout> OtherDeviceLayouts()
{
    return {
        {kRootPath + "/1-2", 1, 3, 0x03EB, 0x6006, 0, {kVendorInterface}, "Verdane test bench", "Device 6006", ""},
        {kRootPath + "/1-3", 1, 4, 0x03EB, 0x6013, 0, {kVendorInterface}, "Verdane test bench", "Device 6013",
         "SN6013-A1"},
        {kRootPath + "/1-4", 1, 5, 0x05E3, 0x0608, kHubClass, {kHubInterface}, "", "Emulated hub", ""},
        {kRootPath + "/1-4/1-4.2", 1, 6, 0x0009, 0x0005, 0, {kVendorInterface}, "", "Device 0009", ""},
    };
}
