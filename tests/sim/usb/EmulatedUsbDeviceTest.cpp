// The emulated printer's decisions, without umockdev: how writes end, what the
// control requests answer, and the descriptors it is built from.
#include "sim/usb/EmulatedUsbDevice.h"
#include "sim/usb/UsbDeviceTable.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The layout is built from the behaviour's own serial, so the descriptors and the scripted
// behaviour always describe the same printer.
EmulatedUsbDevice Printer(const UsbPrinterBehaviour& behaviour = {})
{
    return EmulatedUsbDevice(PrinterLayout(behaviour.serial), behaviour);
}

// A standard GET_DESCRIPTOR setup: wValue carries the string type 3 in its high byte and the index
// in its low byte, and wIndex asks for language 0x0409. The default wLength of 255 is long enough
// that no answer here is cut.
SetupPacket GetString(std::uint8_t index, std::uint16_t length = 255)
{
    return {0x80, 6, std::uint16_t(0x0300 | index), 0x0409, length};
}

// Each case feeds its offered sizes in order to one device, so the thresholds count bytes across
// writes, not per write.
TEST(EmulatedUsbDeviceTest, BulkWritesFollowTheScript)
{
    struct Case {
        const char* name;
        UsbPrinterBehaviour behaviour;
        std::vector<std::uint32_t> offered;
        std::vector<std::uint32_t> accepted;
    };
    UsbPrinterBehaviour partial, none, stall, unplug;
    partial.acceptPerUrb = 40;
    none.acceptPerUrb = 0;
    stall.stallAfter = 100;
    unplug.unplugAfter = 100;
    // With stallAfter 100, the first 64 bytes pass, the second write is clamped to 100 - 64 = 36,
    // and every write after takes 0. Unplug clamps the same way, but a fourth write takes its full
    // 64 again: the unplug is a single event, not a lasting state.
    const Case cases[] = {
        {"all", {}, {64, 64, 5}, {64, 64, 5}},
        {"partial", partial, {64, 64, 17}, {40, 40, 17}},
        {"nothing taken", none, {64, 64, 1}, {0, 0, 0}},
        {"stall clamps then holds", stall, {64, 64, 64}, {64, 36, 0}},
        {"unplug clamps then ends", unplug, {64, 64, 64}, {64, 36, 0}},
        {"the scripted unplug comes once", unplug, {64, 64, 64, 64}, {64, 36, 0, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedUsbDevice device = Printer(c.behaviour);
        for (std::size_t i = 0; i < c.offered.size(); ++i)
            EXPECT_EQ(device.PlanBulkOut(c.offered[i]).accepted, c.accepted[i]) << "write " << i;
    }
}

TEST(EmulatedUsbDeviceTest, HowAWriteEnds)
{
    UsbPrinterBehaviour late, never, unplug, stall;
    late.pendingMs = 25;
    never.pendingMs = -1;
    unplug.unplugAfter = 0;
    stall.stallAfter = 0;

    // A default printer completes at once with status 0. A pendingMs of -1 and a stall both leave
    // the completion time empty, so the write never ends by itself. An unplug still has a
    // completion time, carrying -ESHUTDOWN.
    const BulkPlan now = Printer().PlanBulkOut(64);
    EXPECT_EQ(now.after, std::chrono::milliseconds(0));
    EXPECT_EQ(now.status, 0);
    EXPECT_EQ(Printer(late).PlanBulkOut(64).after, std::chrono::milliseconds(25));
    EXPECT_FALSE(Printer(never).PlanBulkOut(64).after.has_value());
    EXPECT_FALSE(Printer(stall).PlanBulkOut(64).after.has_value());
    const BulkPlan gone = Printer(unplug).PlanBulkOut(64);
    EXPECT_TRUE(gone.unplugs);
    EXPECT_EQ(gone.status, -ESHUTDOWN);
    EXPECT_TRUE(gone.after.has_value());
}

// The abandoned 64 bytes are taken back from the count. The next write fills the 64-byte threshold
// itself, and only the one after it meets the stall.
TEST(EmulatedUsbDeviceTest, AbandonedWriteDoesNotCountTowardsAThreshold)
{
    UsbPrinterBehaviour behaviour;
    behaviour.stallAfter = 64;
    EmulatedUsbDevice device = Printer(behaviour);
    const BulkPlan first = device.PlanBulkOut(64);
    device.Abandon(first);
    EXPECT_EQ(device.PlanBulkOut(64).accepted, 64u);
    EXPECT_EQ(device.PlanBulkOut(64).accepted, 0u);
}

TEST(EmulatedUsbDeviceTest, OnlyTheFirstSubmitsFail)
{
    UsbPrinterBehaviour behaviour;
    behaviour.failSubmits = 2;
    EmulatedUsbDevice device = Printer(behaviour);
    EXPECT_EQ(device.SubmitError(), EIO);
    EXPECT_EQ(device.SubmitError(), EIO);
    EXPECT_EQ(device.SubmitError(), 0);
}

TEST(EmulatedUsbDeviceTest, DeliveredBytesAreKeptInOrder)
{
    EmulatedUsbDevice device = Printer();
    const std::vector<std::uint8_t> a{1, 2, 3}, b{4, 5};
    device.Deliver(a);
    device.Deliver(b);
    EXPECT_EQ(device.Received(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST(EmulatedUsbDeviceTest, PortStatusAnswersInTurnAndTheLastRepeats)
{
    UsbPrinterBehaviour behaviour;
    behaviour.statuses = {0x18, 0x98};
    EmulatedUsbDevice device = Printer(behaviour);
    const SetupPacket status{0xA1, 1, 0, 0, 1};
    // With statuses {0x18, 0x98}, the third request answers 0x98 again rather than wrapping round
    // to 0x18.
    for (std::uint8_t expected : {std::uint8_t(0x18), std::uint8_t(0x98), std::uint8_t(0x98)})
        EXPECT_EQ(device.Control(status), std::vector<std::uint8_t>{expected});
}

TEST(EmulatedUsbDeviceTest, StringDescriptors)
{
    UsbPrinterBehaviour behaviour;
    behaviour.serial = "AB1";
    EmulatedUsbDevice device = Printer(behaviour);
    // Index 0 answers the language list. The serial "AB1" comes back as UTF-16LE, 2 + 3 * 2 = 8
    // bytes. With a wLength of 2, the header still says 8 but only 2 bytes are sent. Index 9 has
    // no string and stalls.
    EXPECT_EQ(device.Control(GetString(0)), (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
    EXPECT_EQ(device.Control(GetString(kSerialIndex)), (std::vector<std::uint8_t>{8, 3, 'A', 0, 'B', 0, '1', 0}));
    EXPECT_EQ(device.Control(GetString(kSerialIndex, 2)), (std::vector<std::uint8_t>{8, 3})) << "cut to wLength";
    EXPECT_FALSE(device.Control(GetString(9)).has_value());
}

TEST(EmulatedUsbDeviceTest, UnknownRequestsStall)
{
    EmulatedUsbDevice device = Printer();
    const SetupPacket unknown[] = {
        {0x80, 0, 0, 0, 2},       // GET_STATUS: not modelled
        {0xA1, 0, 0, 0, 255},     // printer GET_DEVICE_ID: not modelled
        {0xA1, 1, 1, 0, 1},       // port status with a wValue the class does not define
        {0x80, 6, 0x0F00, 0, 5},  // BOS descriptor
    };
    for (const SetupPacket& setup : unknown)
        EXPECT_FALSE(device.Control(setup).has_value()) << int(setup.request) << "/" << setup.value;
}

TEST(EmulatedUsbDeviceTest, SetupPacketIsLittleEndian)
{
    const std::uint8_t bytes[8] = {0x80, 6, 0x03, 0x03, 0x09, 0x04, 0xFF, 0x00};
    // Each 16-bit field is read low byte first: 0x03,0x03 gives 0x0303, 0x09,0x04 gives 0x0409,
    // and 0xFF,0x00 gives 255.
    const SetupPacket setup = SetupPacket::Parse(std::span<const std::uint8_t, 8>(bytes));
    EXPECT_EQ(setup.requestType, 0x80);
    EXPECT_EQ(setup.request, 6);
    EXPECT_EQ(setup.value, 0x0303);
    EXPECT_EQ(setup.index, 0x0409);
    EXPECT_EQ(setup.length, 255);
}

TEST(EmulatedUsbDeviceTest, PrinterDescriptorsDescribeOnePrinterInterface)
{
    const EmulatedDeviceLayout layout = PrinterLayout("S");
    // Multi-byte fields are little-endian: bytes 8-9 are idVendor, 10-11 idProduct, and byte 16 is
    // iSerialNumber.
    const std::vector<std::uint8_t> device = DeviceDescriptor(layout);
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[8] | device[9] << 8, 0x03EB);
    EXPECT_EQ(device[10] | device[11] << 8, 0x5730);
    EXPECT_EQ(device[16], kSerialIndex);

    const std::vector<std::uint8_t> config = ConfigDescriptor(layout);
    // The interface checked at offset 9 declares 2 endpoints, which gives 9 + 9 + 7 + 7 = 32
    // bytes. Interface class 7 is printer, with subclass 1 and protocol 2. The endpoint at offset
    // 18 is OUT address 0x01, type bulk, with a 64-byte max packet.
    ASSERT_EQ(config.size(), 32u);
    EXPECT_EQ(config[2] | config[3] << 8, 32) << "total length";
    EXPECT_EQ(config[4], 1) << "one interface";
    const std::vector<std::uint8_t> interface(config.begin() + 9, config.begin() + 18);
    EXPECT_EQ(interface, (std::vector<std::uint8_t>{9, 4, 0, 0, 2, 7, 1, 2, 0}));
    const std::vector<std::uint8_t> bulkOut(config.begin() + 18, config.begin() + 25);
    EXPECT_EQ(bulkOut, (std::vector<std::uint8_t>{7, 5, 0x01, 2, 64, 0, 0}));
    EXPECT_EQ(DeviceDescriptor(PrinterLayout(""))[16], 0) << "no serial, no string index";
}

}  // namespace
