// The Win32 device layer on real overlapped handles. Wine has no USB printer,
// so a named pipe stands in for it: the layer opens the pipe's client end as
// it opens a device path, and the server end reads what the printer would
// receive, or stops reading to leave a write pending.
//
// The layer's header comes before the Win32 headers, as in the layer itself.
#include "platform/UsbDeviceLayer.h"
#include "usb/UsbUpdater.h"

#include "platform/MessageBox.h"
#include "TestFiles.h"
#include "platform/win32/UsbRemoval.h"
#include "platform/win32/Utf16.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The handle value the tests take as "no device": Open returns it on failure, and TearDown skips
// Close for it.
constexpr UsbHandle kNoDevice = -1;
// Both buffer sizes of the pipe; once that much is unread, a write stays pending until the reader
// drains it, which FillUntilPending and the route test rely on.
constexpr DWORD kPipeBuffer = 256;

// The printer's end of the pipe.
class PipePrinter {
public:
    PipePrinter()
    {
        static int count = 0;
        // The process id and a running count make each pipe's name unique, so fixtures in one run
        // and test processes running side by side never meet the same pipe.
        m_name = L"\\\\.\\pipe\\verdane-usb-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
        // One instance only: the layer's open is the single client this server takes.
        m_server = CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                    1, kPipeBuffer, kPipeBuffer, 0, nullptr);
    }
    ~PipePrinter() { CloseHandle(m_server); }
    PipePrinter(const PipePrinter&) = delete;
    PipePrinter& operator=(const PipePrinter&) = delete;

    bool Valid() const { return m_server != INVALID_HANDLE_VALUE; }
    std::string Path() const { return Narrow(m_name); }

    // Reads exactly n bytes (blocking).
    std::vector<std::uint8_t> Read(std::size_t n)
    {
        std::vector<std::uint8_t> bytes(n);
        std::size_t done = 0;
        while (done < n) {
            DWORD got = 0;
            // A failed read or a read of 0 bytes ends early, and the vector is cut to what
            // arrived, so a short read shows up as a mismatch instead of trailing zeros.
            if (!ReadFile(m_server, bytes.data() + done, DWORD(n - done), &got, nullptr) || got == 0)
                break;
            done += got;
        }
        bytes.resize(done);
        return bytes;
    }

private:
    std::wstring m_name;
    HANDLE m_server;
};

constexpr std::uint32_t kSeed = 3;  // the transfers' byte pattern

class Win32Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(printer.Valid());
        // The layer opens the pipe's client end as it would a device path; nullptr asks for no
        // open error.
        handle = layer->Open(printer.Path(), nullptr);
        ASSERT_NE(handle, kNoDevice);
    }
    void TearDown() override
    {
        if (handle != kNoDevice)
            layer->Close(handle);
    }
    // Writes 64-byte chunks nobody reads until one stays pending; the count
    // of bytes written before it.
    std::size_t FillUntilPending()
    {
        const std::vector<std::uint8_t> chunk = Pattern<Bytes>(64, kSeed);
        std::size_t written = 0;
        // 1000 tries bound the loop; the accepted counts are summed so that a reader later knows
        // how much to drain before the pending chunk can finish (before + 64).
        for (int i = 0; i < 1000; ++i) {
            std::uint32_t accepted = 0;
            const WriteStart start = layer->BeginWrite(handle, chunk.data(), 64, accepted);
            if (start == WriteStart::Pending)
                return written;
            if (start == WriteStart::Failed)
                break;
            written += accepted;
        }
        ADD_FAILURE() << "no write stayed pending";
        return written;
    }

    PipePrinter printer;
    std::shared_ptr<UsbDeviceLayer> layer = CreateSystemUsbLayer();
    UsbHandle handle = kNoDevice;
};

// An error a removal shares with other ends means an unplug only when the
// device has gone; the held pipe is there (and busy), a pipe nobody serves is not.
TEST_F(Win32Layer, AnUnplugIsToldFromTheErrorAndTheDevicesPresence)
{
    // there is the live pipe this fixture serves; gone names a pipe no server created.
    const std::wstring there = Widen(printer.Path());
    const std::wstring gone = L"\\\\.\\pipe\\verdane-unplugged-device";
    struct Case {
        DWORD error;
        bool present;
        bool removed;
    };
    // Device-specific errors (not connected, removed, no such device) mean an unplug even with the
    // device there; a general failure or an aborted operation counts only once the device is gone;
    // access denied and a timeout never count, even with it gone.
    const Case cases[] = {
        {ERROR_DEVICE_NOT_CONNECTED, true, true}, {ERROR_DEVICE_REMOVED, true, true},
        {433 /* ERROR_NO_SUCH_DEVICE */, true, true}, {ERROR_GEN_FAILURE, true, false},
        {ERROR_GEN_FAILURE, false, true},         {ERROR_OPERATION_ABORTED, true, false},
        {ERROR_OPERATION_ABORTED, false, true},   {ERROR_ACCESS_DENIED, false, false},
        {ERROR_SEM_TIMEOUT, false, false},
    };
    // Checking the presence probe on its own first tells a wrong probe apart from a wrong error
    // rule below.
    EXPECT_TRUE(StillPresent(there));
    EXPECT_FALSE(StillPresent(gone));
    for (const Case& c : cases)
        EXPECT_EQ(MeansRemoved(c.error, c.present ? there : gone), c.removed)
            << "error " << c.error << (c.present ? " with the device there" : " with the device gone");
}

TEST_F(Win32Layer, ChunksArriveInOrder)
{
    const std::vector<std::uint8_t> data = Pattern<Bytes>(200, kSeed);
    std::vector<std::uint8_t> received;
    // Reading on another thread lets a write that goes pending complete while this thread waits on
    // it.
    std::thread reader([&] { received = printer.Read(200); });
    for (std::size_t sent = 0; sent < data.size();) {
        // 64 bytes at a time until the last: 200 bytes go as 64, 64, 64 and 8.
        const std::uint32_t chunk = std::uint32_t(std::min<std::size_t>(64, data.size() - sent));
        std::uint32_t accepted = 0;
        const WriteStart start = layer->BeginWrite(handle, data.data() + sent, chunk, accepted);
        ASSERT_NE(start, WriteStart::Failed);
        // A pending write is waited for up to 2 s and its accepted count then comes from
        // GetWriteResult; a write that finished at once has already filled accepted.
        if (start == WriteStart::Pending) {
            ASSERT_EQ(layer->WaitWrite(handle, 2000, nullptr), WaitResult::Signalled);
            ASSERT_TRUE(layer->GetWriteResult(handle, accepted));
        }
        // Advancing by accepted, not by chunk, resends a partly taken chunk from where it stopped.
        sent += accepted;
    }
    reader.join();
    EXPECT_EQ(received, data);
}

TEST_F(Win32Layer, PendingWriteTimesOutThenCompletesOnceRead)
{
    const std::size_t before = FillUntilPending();
    // Nobody reads yet, so a 50 ms wait must time out and the result is not available.
    EXPECT_EQ(layer->WaitWrite(handle, 50, nullptr), WaitResult::TimedOut);
    std::uint32_t accepted = 0;
    EXPECT_FALSE(layer->GetWriteResult(handle, accepted)) << "not finished yet";
    // Draining everything written before plus the pending 64-byte chunk lets that write finish
    // with all 64 bytes taken.
    std::thread reader([&] { printer.Read(before + 64); });
    EXPECT_EQ(layer->WaitWrite(handle, 2000, nullptr), WaitResult::Signalled);
    EXPECT_TRUE(layer->GetWriteResult(handle, accepted));
    EXPECT_EQ(accepted, 64u);
    reader.join();
}

TEST_F(Win32Layer, CancelledWriteEndsInAnError)
{
    FillUntilPending();
    layer->CancelWrite(handle);
    // Starting at 99 proves the call below sets accepted to 0.
    std::uint32_t accepted = 99;
    EXPECT_FALSE(layer->GetWriteResult(handle, accepted));
    EXPECT_EQ(accepted, 0u) << "nothing of the cancelled write was taken";
    EXPECT_FALSE(layer->DeviceGone(handle)) << "a cancel is no unplug";
    const std::uint8_t byte = 1;
    // Either Done or Pending passes; only Failed would mean the cancel left the handle unusable.
    EXPECT_NE(layer->BeginWrite(handle, &byte, 1, accepted), WriteStart::Failed) << "the handle takes a new write";
}

TEST_F(Win32Layer, StopRequestCutsAWaitShort)
{
    FillUntilPending();
    const std::atomic<bool> stop{true};
    // stop is already set, so the wait returns TimedOut at once instead of after 60 s; the write
    // is still pending, so it is cancelled before TearDown closes the handle.
    EXPECT_EQ(layer->WaitWrite(handle, 60000, &stop), WaitResult::TimedOut);
    layer->CancelWrite(handle);
}

TEST_F(Win32Layer, PortStatusOfSomethingNotAPrinterFails)
{
    std::uint8_t status = 0;
    // A pipe answers no printer status request, so the call fails.
    EXPECT_FALSE(layer->GetPortStatus(handle, status));
}

TEST(Win32LayerOpen, PathsListedAndUnknownOnesRefused)
{
    auto layer = CreateSystemUsbLayer();
    std::vector<std::optional<std::string>> paths;
    ASSERT_TRUE(layer->ListInterfaces(paths));
    for (const auto& path : paths) {
        if (path) {
            EXPECT_EQ(path->rfind("\\\\?\\usb#", 0), 0u) << *path;
        }
    }
    UsbOpenError why = UsbOpenError::None;
    // A pipe nobody serves fails with NotFound; handle 12345 was never returned by Open, so it
    // counts as gone and a write to it fails.
    EXPECT_EQ(layer->Open("\\\\.\\pipe\\verdane-no-such-device", &why), kNoDevice);
    EXPECT_EQ(why, UsbOpenError::NotFound);
    EXPECT_TRUE(layer->DeviceGone(12345)) << "an unknown handle";
    std::uint32_t accepted = 0;
    EXPECT_EQ(layer->BeginWrite(12345, nullptr, 0, accepted), WriteStart::Failed) << "an unknown handle";
}

// The route itself over the Win32 layer: the pipe is given the update
// device's path, everything else goes to the real layer.
class PipeAsUpdateDevice : public UsbDeviceLayer {
public:
    PipeAsUpdateDevice(std::shared_ptr<UsbDeviceLayer> inner, std::string pipe)
        : m_inner(std::move(inner)), m_pipe(std::move(pipe))
    {
    }
    // Only kPath is listed, so the updater finds exactly one device.
    bool ListInterfaces(std::vector<std::optional<std::string>>& paths) override
    {
        paths = {kPath};
        return true;
    }
    UsbHandle Open(const std::string& path, UsbOpenError* why) override
    {
        // kPath opens the pipe through the real layer; any other path gets kNoDevice and leaves
        // why as it was.
        return path == kPath ? m_inner->Open(m_pipe, why) : kNoDevice;
    }
    void Close(UsbHandle h) override { m_inner->Close(h); }
    WriteStart BeginWrite(UsbHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& a) override
    {
        return m_inner->BeginWrite(h, d, n, a);
    }
    WaitResult WaitWrite(UsbHandle h, int ms, const std::atomic<bool>* stop) override
    {
        return m_inner->WaitWrite(h, ms, stop);
    }
    bool DeviceGone(UsbHandle h) override { return m_inner->DeviceGone(h); }
    bool GetWriteResult(UsbHandle h, std::uint32_t& a) override { return m_inner->GetWriteResult(h, a); }
    void CancelWrite(UsbHandle h) override { m_inner->CancelWrite(h); }
    bool GetPortStatus(UsbHandle h, std::uint8_t& s) override { return m_inner->GetPortStatus(h, s); }

    static constexpr const char* kPath = "\\\\?\\usb#vid_03eb&pid_5730#5&1a2b3c&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

private:
    std::shared_ptr<UsbDeviceLayer> m_inner;
    std::string m_pipe;
};

TEST(Win32Route, SendsAFileThroughOverlappedWrites)
{
    PipePrinter printer;
    ASSERT_TRUE(printer.Valid());
    CUsbUpdater usb(std::make_shared<PipeAsUpdateDevice>(CreateSystemUsbLayer(), printer.Path()));
    ASSERT_TRUE(usb.OpenDevice());
    EXPECT_TRUE(usb.m_isUpdatable);
    // More than the pipe holds, so writes also wait for the reader.
    const std::vector<std::uint8_t> file = Pattern<Bytes>(4 * kPipeBuffer + 65, kSeed);
    std::vector<std::uint8_t> received;
    std::thread reader([&] { received = printer.Read(file.size()); });
    // SendFirmware returns the count sent: all 1089 bytes must go, and progress must end at 100.
    EXPECT_EQ(usb.SendFirmware(file.data(), std::uint32_t(file.size())), file.size());
    reader.join();
    EXPECT_EQ(received, file);
    EXPECT_EQ(usb.m_progress.load(), 100);
}

}  // namespace
