// Fakes at the seams: the ROM-monitor server, the USB device layer, and a
// recorder for message boxes. No Qt here: the Windows tests use them too (the
// dialog's stubs are in DialogTestSupport.h).
#pragma once

#include "platform/MessageBox.h"
#include "samba/SambaConnection.h"
#include "platform/UsbDeviceLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Names parameterised cases after their table row's name field.
struct NameOf {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& row) const
    {
        return row.param.name;
    }
};

// Records every message box instead of showing it; restores the old sink when gone.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    std::vector<MessageBoxCall> Calls() const;
    // Run inside the box, as if the user took that long to close it.
    std::function<void()> whileOpen;

private:
    mutable std::mutex m_mutex;
    std::vector<MessageBoxCall> m_calls;
    MessageBoxSink m_old;
};

// A scripted ROM-monitor server: the ports it lists, the chip id it reads, and
// failures on demand. Counts every call.
class FakeSambaServer : public SambaServer {
public:
    std::vector<std::string> ports;          // names written into slots 0, 1, ...
    std::map<std::string, std::int32_t> openable;  // port name -> handle it opens with
    std::uint32_t chipId = 0x28AB09E0;
    std::int32_t readError = 0;
    std::map<std::uint32_t, std::uint32_t> memory;  // words other than the chip id

    std::atomic<int> scans{0}, opens{0}, closes{0}, reads{0};
    std::vector<std::int32_t> closedHandles;
    // What reads of the flash find from its start; erased (0xFF) beyond.
    std::vector<std::uint8_t> flash;

    void SbScanPorts(std::uint8_t** list) override;
    void SbOpen(const std::uint8_t* name, std::int32_t* handle) override;
    void SbClose(std::int32_t handle) override;
    void SbReadWord(std::int32_t handle, std::int32_t* value, std::int32_t address, std::int32_t* error) override;
    void SbWriteWord(std::int32_t handle, std::int32_t value, std::int32_t address, std::int32_t* error) override;
    void SbWriteBlock(std::int32_t handle, std::int32_t address, const std::uint8_t* data, std::int32_t length,
                      std::int32_t* error) override;
    void SbGo(std::int32_t handle, std::int32_t address, std::int32_t* error) override;
    void SbReadBlock(std::int32_t handle, std::int32_t address, std::uint8_t* data, std::int32_t length,
                     std::int32_t* error) override;
    // Opens the paths in openable as it opens names; kMonitorNotOpen otherwise.
    std::int32_t OpenPath(const std::string& path, std::int32_t* handle) override;
};

// A server factory for the updater that hands out one shared fake (or fails
// with an errno), counting the connections made. Outlives the updaters given
// its Make().
class FakeSambaFactory {
public:
    explicit FakeSambaFactory(std::shared_ptr<SambaServer> server, int failWith = 0);
    SambaServerFactory Make();
    std::atomic<int> creations{0};

private:
    std::shared_ptr<SambaServer> m_server;
    int m_failWith;
};

// Scans with server and opens the first name the scan delivered, as the
// updater's discovery does; the handle, 0 when it did not open.
std::int32_t OpenFirstScanned(SambaServer& server);

class CSambaUpdater;

// Stands in for the ROM-monitor worker: publishes what it would, without a thread.
struct SambaUpdaterTestAccess {
    static void Publish(CSambaUpdater& samba, std::uint32_t workerState, std::uint32_t progress);
};

// A scripted USB device layer: the interface paths present, which of them
// open, and how writes behave. Waits never sleep.
class FakeUsbLayer : public UsbDeviceLayer {
public:
    struct Write {
        WriteStart start = WriteStart::Completed;
        std::uint32_t accept = UINT32_MAX;  // UINT32_MAX: everything offered
        int timeoutsBeforeSignal = 0;       // for Pending: waits that time out first (-1: forever)
        bool resultFails = false;           // for Pending: the finished write reports an error
        std::uint32_t acceptedBeforeError = 0;  // with resultFails: what the write took all the same
    };

    bool listFails = false;
    std::vector<std::optional<std::string>> paths;
    std::vector<std::string> unopenable;  // paths whose open fails
    UsbOpenError openError = UsbOpenError::Busy;  // why they fail
    std::deque<Write> script;             // one entry per write; accept-all when empty
    std::deque<std::optional<std::uint8_t>> statuses;  // port-status answers; none = the request fails

    bool gone = false;  // what DeviceGone reports

    int lists = 0;
    std::vector<std::string> opened;
    int closes = 0;
    std::vector<std::pair<const std::uint8_t*, std::uint32_t>> writes;  // (data offered, length offered)
    std::vector<std::uint8_t> received;
    int statusQueries = 0;
    int waits = 0;
    int cancels = 0;

    bool ListInterfaces(std::vector<std::optional<std::string>>& out) override;
    UsbHandle Open(const std::string& path, UsbOpenError* why) override;
    void Close(UsbHandle handle) override;
    WriteStart BeginWrite(UsbHandle handle, const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t& accepted) override;
    WaitResult WaitWrite(UsbHandle handle, int timeoutMs, const std::atomic<bool>* stop) override;
    bool GetWriteResult(UsbHandle handle, std::uint32_t& accepted) override;
    void CancelWrite(UsbHandle handle) override;
    bool DeviceGone(UsbHandle) override { return gone; }
    bool GetPortStatus(UsbHandle handle, std::uint8_t& status) override;

    // A path as the layer names devices.
    static std::string PathFor(const char* vidPid, const std::string& instance = "5&1a2b3c&0&1");

private:
    UsbHandle m_next = 100;
    Write m_current;
    const std::uint8_t* m_pendingData = nullptr;
    std::uint32_t m_pendingLength = 0;
    int m_waitsLeft = 0;
    void Accept(const std::uint8_t* data, std::uint32_t offered, std::uint32_t accept, std::uint32_t& accepted);
};
