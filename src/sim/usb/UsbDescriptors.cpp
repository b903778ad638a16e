// Descriptor bytes and umockdev text for the emulated USB devices.
#include "UsbDescriptors.h"

#include <cstdio>

namespace {

constexpr std::uint8_t kDeviceType = 1;
constexpr std::uint8_t kConfigType = 2;
constexpr std::uint8_t kStringType = 3;
constexpr std::uint8_t kInterfaceType = 4;
constexpr std::uint8_t kEndpointType = 5;
constexpr std::uint16_t kLanguageUsEnglish = 0x0409;

// Low byte first, as USB descriptors store numbers: 0x0409 becomes 09 04.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value & 0xFF));
    out.push_back(std::uint8_t(value >> 8));
}

// Index 0 means the device has no such string, matching StringDescriptor's answer of none for an
// empty one.
std::uint8_t IndexIf(const std::string& text, std::uint8_t index)
{
    return text.empty() ? 0 : index;
}

const std::string* StringAt(const EmulatedDeviceLayout& layout, std::uint8_t index)
{
    // Indices other than the three named ones have no string and give nullptr.
    switch (index) {
    case kManufacturerIndex: return &layout.manufacturer;
    case kProductIndex: return &layout.product;
    case kSerialIndex: return &layout.serial;
    default: return nullptr;
    }
}

// Two lowercase hex digits per byte: {0x12, 0x01} gives "1201"; pair has room for the terminating
// NUL.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string Printf(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::vector<std::uint8_t> DeviceDescriptor(const EmulatedDeviceLayout& layout)
{
    // 18 bytes: length, type, USB version, class, subclass 0, protocol 0, a 64-byte control
    // endpoint, the ids, the release, three string indices and the configuration count.
    std::vector<std::uint8_t> out{18, kDeviceType};
    Put16(out, 0x0200);  // USB 2.0
    out.insert(out.end(), {layout.deviceClass, 0, 0, 64});
    Put16(out, layout.vendorId);
    Put16(out, layout.productId);
    Put16(out, 0x0100);  // device release 1.00
    out.push_back(IndexIf(layout.manufacturer, kManufacturerIndex));
    out.push_back(IndexIf(layout.product, kProductIndex));
    out.push_back(IndexIf(layout.serial, kSerialIndex));
    out.push_back(1);  // one configuration
    return out;
}

std::vector<std::uint8_t> ConfigDescriptor(const EmulatedDeviceLayout& layout)
{
    // The interfaces go first into body because the configuration header's total length includes
    // them. Each interface adds 9 bytes and each endpoint 7: the printer's one interface with two
    // endpoints makes 23, so the total is 32.
    std::vector<std::uint8_t> body;
    for (std::size_t number = 0; number < layout.interfaces.size(); ++number) {
        const InterfaceLayout& interface = layout.interfaces[number];
        // The interface number is its place in the list; alternate setting 0 and interface string
        // 0 for all.
        body.insert(body.end(), {9, kInterfaceType, std::uint8_t(number), 0, std::uint8_t(interface.endpoints.size()),
                                 interface.interfaceClass, interface.subClass, interface.protocol, 0});
        for (const EndpointLayout& endpoint : interface.endpoints) {
            body.insert(body.end(), {7, kEndpointType, endpoint.address, endpoint.attributes});
            Put16(body, endpoint.maxPacket);
            body.push_back(endpoint.attributes == 3 ? 12 : 0);  // polling interval for interrupt
        }
    }
    std::vector<std::uint8_t> out{9, kConfigType};
    Put16(out, std::uint16_t(9 + body.size()));
    // Interface count, configuration value 1 (what bConfigurationValue in UmockdevBlock names) and
    // no configuration string.
    out.insert(out.end(), {std::uint8_t(layout.interfaces.size()), 1, 0, 0xC0, 50});  // self-powered, 100 mA
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> StringDescriptor(const EmulatedDeviceLayout& layout, std::uint8_t index)
{
    // Index 0 answers the language list whatever the layout holds: 4 bytes.
    if (index == 0) {
        std::vector<std::uint8_t> out{4, kStringType};
        Put16(out, kLanguageUsEnglish);
        return out;
    }
    const std::string* text = StringAt(layout, index);
    if (text == nullptr || text->empty())
        return std::nullopt;
    // Two bytes per character after a 2-byte header, each character as UTF-16LE with a zero high
    // byte: "Linux" gives 12 bytes.
    std::vector<std::uint8_t> out{std::uint8_t(2 + 2 * text->size()), kStringType};
    for (char c : *text)
        Put16(out, std::uint8_t(c));  // our strings are ASCII
    return out;
}

std::string DeviceNode(const EmulatedDeviceLayout& layout)
{
    // Zero-padded to three digits: bus 1, device 2 give /dev/bus/usb/001/002.
    return "/dev/bus/usb/" + Printf("%03u", layout.busnum) + "/" + Printf("%03u", layout.devnum);
}

std::string UmockdevBlock(const EmulatedDeviceLayout& layout)
{
    // The binary descriptors attribute is the device descriptor followed by the configuration
    // descriptor, the same bytes Control serves through GetDescriptor.
    std::vector<std::uint8_t> descriptors = DeviceDescriptor(layout);
    std::vector<std::uint8_t> config = ConfigDescriptor(layout);
    descriptors.insert(descriptors.end(), config.begin(), config.end());

    const std::string node = DeviceNode(layout);
    std::string block = "P: " + layout.sysPath + "\n";
    // Drops the leading "/dev/", giving bus/usb/001/002.
    block += "N: " + node.substr(5) + "\n";  // relative to /dev
    block += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    block += "E: DEVNAME=" + node + "\n";
    // The udev properties are padded to three digits, while the sysfs attributes on the next line
    // are plain numbers.
    block += "E: BUSNUM=" + Printf("%03u", layout.busnum) + "\nE: DEVNUM=" + Printf("%03u", layout.devnum) + "\n";
    block += "A: busnum=" + Printf("%u", layout.busnum) + "\nA: devnum=" + Printf("%u", layout.devnum) + "\n";
    block += "A: idVendor=" + Printf("%04x", layout.vendorId) + "\nA: idProduct=" + Printf("%04x", layout.productId) + "\n";
    block += "A: speed=12\nA: bConfigurationValue=1\n";
    if (!layout.serial.empty())
        block += "A: serial=" + layout.serial + "\n";
    block += "H: descriptors=" + Hex(descriptors) + "\n";
    return block;
}
