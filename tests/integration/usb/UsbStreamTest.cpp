// CUsbUpdater over the real libusb layer, streaming to the emulated printer.
#include "TestSupport.h"
#include "UsbTestbedFixture.h"
#include "usb/UsbUpdater.h"

#include <thread>

namespace {

class UsbStreamTest : public UsbTestbedFixture {
protected:
    // Sends data through a fresh updater; the result, and the message boxes it showed.
    std::uint32_t Send(const std::vector<std::uint8_t>& data)
    {
        CUsbUpdater updater(layer);
        const std::uint32_t sent = updater.SendFirmware(data.data(), std::uint32_t(data.size()));
        progress = updater.m_progress.load();
        updatable = updater.m_isUpdatable;
        return sent;
    }

    // Firmware as the dialog hands it over: the text of an Intel HEX file.
    static std::vector<std::uint8_t> HexFile(std::size_t length)
    {
        const std::string line = ":10010000214601360121470136007EFE09D2190140\r\n";
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < length)
            bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.resize(length);
        bytes[length / 2] ^= 0x5A;  // not a pure repetition: order mistakes show
        return bytes;
    }

    MessageBoxRecorder boxes;
    unsigned progress = 0;
    bool updatable = false;
};

TEST_F(UsbStreamTest, DeviceReceivesTheFileUnchanged)
{
    struct Case {
        std::size_t length;
        std::uint32_t acceptPerUrb;
        int pendingMs;
    };
    const Case cases[] = {
        {1, 0, 0}, {64, 0, 0}, {65, 0, 0}, {200, 0, 0}, {4109, 0, 0},
        {200, 40, 0},  // the rest of a partial write is sent again from the first byte not taken
        {130, 1, 0},
        {300, 0, 15},  // every write completes late
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, accept " << c.acceptPerUrb << ", late "
                                        << c.pendingMs);
        UsbPrinterBehaviour behaviour;
        if (c.acceptPerUrb != 0)
            behaviour.acceptPerUrb = c.acceptPerUrb;
        behaviour.pendingMs = c.pendingMs;
        StartBus(behaviour);
        const std::vector<std::uint8_t> file = HexFile(c.length);
        EXPECT_EQ(Send(file), c.length);
        EXPECT_EQ(progress, 100u);
        EXPECT_TRUE(updatable);
        EXPECT_EQ(testbed->Received(), file);
        TearDown();
    }
    EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(UsbStreamTest, ImmediateWriteErrorsReopenTheDeviceTwiceThenGiveUp)
{
    struct Case {
        unsigned failSubmits;
        std::uint32_t sent;
    };
    const Case cases[] = {{1, 200}, {2, 200}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failSubmits << " failing writes");
        UsbPrinterBehaviour behaviour;
        behaviour.failSubmits = c.failSubmits;
        StartBus(behaviour);
        const std::vector<std::uint8_t> file = HexFile(200);
        EXPECT_EQ(Send(file), c.sent);
        EXPECT_EQ(testbed->Received(), std::vector<std::uint8_t>(file.begin(), file.begin() + c.sent));
        TearDown();
    }
}

TEST_F(UsbStreamTest, UnplugInTheMiddleEndsTheTransferShort)
{
    UsbPrinterBehaviour behaviour;
    behaviour.unplugAfter = 100;
    StartBus(behaviour);
    const std::vector<std::uint8_t> file = HexFile(1000);
    EXPECT_EQ(Send(file), 100u);
    EXPECT_EQ(progress, 10u);
    EXPECT_EQ(testbed->Received(), std::vector<std::uint8_t>(file.begin(), file.begin() + 100));
    EXPECT_TRUE(testbed->Unplugged());
    EXPECT_TRUE(boxes.Calls().empty());
}

// Forwards to the system layer; before the write that starts at `at` it has
// the printer unplugged and plugged back in (a new device on the same port).
class ReplugBeforeWrite final : public UsbDeviceLayer {
public:
    ReplugBeforeWrite(std::shared_ptr<UsbDeviceLayer> inner, UsbPrinterTestbed& bus, std::size_t write)
        : m_inner(std::move(inner)), m_bus(bus), m_replugBefore(write)
    {
    }
    bool ListInterfaces(std::vector<std::optional<std::string>>& paths) override { return m_inner->ListInterfaces(paths); }
    UsbHandle Open(const std::string& path, UsbOpenError* why) override { return m_inner->Open(path, why); }
    void Close(UsbHandle h) override { m_inner->Close(h); }
    WriteStart BeginWrite(UsbHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& a) override
    {
        if (++m_writes == m_replugBefore) {
            m_bus.Unplug();
            for (int i = 0; i < 500 && !m_bus.Replug(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_inner->BeginWrite(h, d, n, a);
    }
    WaitResult WaitWrite(UsbHandle h, int ms, const std::atomic<bool>* stop) override
    {
        return m_inner->WaitWrite(h, ms, stop);
    }
    bool GetWriteResult(UsbHandle h, std::uint32_t& a) override { return m_inner->GetWriteResult(h, a); }
    void CancelWrite(UsbHandle h) override { m_inner->CancelWrite(h); }
    bool DeviceGone(UsbHandle h) override { return m_inner->DeviceGone(h); }
    bool GetPortStatus(UsbHandle h, std::uint8_t& s) override { return m_inner->GetPortStatus(h, s); }

private:
    std::shared_ptr<UsbDeviceLayer> m_inner;
    UsbPrinterTestbed& m_bus;
    std::size_t m_replugBefore;
    std::size_t m_writes = 0;
};

TEST_F(UsbStreamTest, ImmediateErrorAfterAReplugReopensThePrinter)
{
    StartBus();
    const std::vector<std::uint8_t> file = HexFile(300);
    CUsbUpdater updater(std::make_shared<ReplugBeforeWrite>(layer, *testbed, 3));
    // Write 3 fails at once on the old handle; the reopen finds the printer
    // again, and the same chunk goes to it.
    EXPECT_EQ(updater.SendFirmware(file.data(), std::uint32_t(file.size())), 300u);
    EXPECT_EQ(updater.End().cause, UsbTransferEnd::Cause::Completed);
    EXPECT_EQ(testbed->Received(), file);
}

// The status is first asked for on the 7th 2-second time-out: this case takes
// about 16 s, so it is the only one that goes through SendFirmware's waits.
TEST_F(UsbStreamTest, StalledPrinterReportingErrorStatusEndsTheTransferWithAMessage)
{
    UsbPrinterBehaviour behaviour;
    behaviour.stallAfter = 128;
    behaviour.statuses = {0x18, 0x98};  // online first: the wait goes on; then the error byte
    StartBus(behaviour);
    const std::vector<std::uint8_t> file = HexFile(300);
    EXPECT_EQ(Send(file), 128u);
    EXPECT_EQ(progress, 128u * 100 / 300);
    EXPECT_EQ(testbed->Received(), std::vector<std::uint8_t>(file.begin(), file.begin() + 128));
    const std::vector<MessageBoxCall> calls = boxes.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "读写USB口出错！");
    EXPECT_FALSE(calls[0].caption.has_value());
    EXPECT_EQ(calls[0].style, unsigned(MB_ICONINFORMATION));
}

}  // namespace
