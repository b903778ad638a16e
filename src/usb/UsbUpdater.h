// The direct USB route: finds the printer's update device among the present
// USB devices and streams a firmware file to it in 64-byte writes.
#pragma once

#include "platform/UsbDeviceLayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The four device-path texts, in the order a path is tested against them.
extern const char* const kUsbPathPid6006;
extern const char* const kUsbPathUpdatable;
extern const char* const kUsbPathPid6013;
extern const char* const kUsbPathVid0009;

// A path that contains one of the four texts (case-sensitive).
bool IsCandidatePath(const std::string& path);
// A path of the update device (03EB:5730).
bool IsUpdatablePath(const std::string& path);

// How the last SendFirmware ended: more than the dialog needs (it reads only
// m_progress), for front ends that name the cause in one line.
struct UsbTransferEnd {
    enum class Cause {
        NotStarted,       // no data, or no device to open
        Completed,        // every byte accepted
        Stopped,          // RequestStop: the pending write was cancelled and reaped
        WriteFailed,      // a pending write completed with an error
        Unplugged,        // the device went away under a write
        Stalled,          // a write stayed pending past our bound
        StatusError,      // a stalled write and the port status 0x98 ("读写USB口出错！")
        Refused,          // writes failed at once, and reopening did not help
        ReopenFailed,     // after a refused write the device could not be opened again
        NothingAccepted,  // writes kept completing with 0 bytes
    };
    Cause cause = Cause::NotStarted;
    unsigned stalledSeconds = 0;            // Stalled, StatusError: how long the last write was pending
    std::optional<std::uint8_t> lastStatus;  // the last port-status byte read during that wait
    unsigned refusedWrites = 0;             // Refused, ReopenFailed: immediate failures in a row
    std::uint32_t accepted = 0;             // what SendFirmware returned, for the thread that polls
};

// An update device that was found but could not be opened, and why.
struct UsbOpenFailure {
    std::string path;
    UsbOpenError error = UsbOpenError::None;
};

class CUsbUpdater {
public:
    CUsbUpdater();
    explicit CUsbUpdater(std::shared_ptr<UsbDeviceLayer> layer);
    ~CUsbUpdater();
    CUsbUpdater(const CUsbUpdater&) = delete;
    CUsbUpdater& operator=(const CUsbUpdater&) = delete;

    // Makes sure a device is held: true when m_hDevice is open on return.
    bool OpenDevice();
    // Closes the held device, if any.
    void CloseDevice();
    // Sends length bytes; returns how many the device accepted. Its last act
    // is to publish that the transfer has ended.
    std::uint32_t SendFirmware(const std::uint8_t* data, std::uint32_t length);
    // Asks a running SendFirmware, from any thread, to end at its next safe
    // point: between writes, or once the pending write is cancelled and
    // reaped. It stays set: this updater sends nothing more.
    void RequestStop() { m_stopRequested.store(true, std::memory_order_release); }

    // Whether a transfer is under way, for the thread that started the worker:
    // marked running before the worker starts, ended by SendFirmware when it
    // has let go of the device, or by the starter when no worker could start.
    void MarkTransferRunning() { m_transferEnded.store(false, std::memory_order_release); }
    void MarkTransferEnded() { m_transferEnded.store(true, std::memory_order_release); }
    bool TransferEnded() const { return m_transferEnded.load(std::memory_order_acquire); }

    // How the last SendFirmware ended; read once TransferEnded().
    const UsbTransferEnd& End() const { return m_end; }
    // The first update device (03EB:5730) the last scan found but could not
    // open; none when it found none or opened one.
    const std::optional<UsbOpenFailure>& OpenFailure() const { return m_openFailure; }
    // When set (the command line's --device), scans consider this path only,
    // the reopen during a transfer included; the dialog leaves it empty.
    void SetOnlyPath(std::string path) { m_onlyPath = std::move(path); }
    const std::string& OnlyPath() const { return m_onlyPath; }

    std::atomic<std::uint8_t> m_progress{0};
    bool m_isVid0009 = false;
    bool m_isUpdatable = false;
    UsbHandle m_hDevice = kNoUsbHandle;

    // Limits of our own on transfers that make no progress.
    // 2-second waits without completion: about a minute, plus the port-status
    // requests made from the seventh wait on.
    static constexpr unsigned kMaxStalledWaits = 30;
    static constexpr unsigned kMaxEmptyWrites = 1000;   // writes in a row that accept nothing

private:
    enum class Pending { Done, Ended };
    // Waits for the pending write of one chunk; Done with its count in
    // accepted, or Ended with m_end written (accepted: what it took anyway).
    Pending WaitForWrite(unsigned& counter, std::uint32_t& accepted);
    Pending EndPending(UsbTransferEnd::Cause cause, std::uint32_t& accepted);
    std::uint32_t Transfer(const std::uint8_t* data, std::uint32_t length);
    bool StopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

    std::shared_ptr<UsbDeviceLayer> m_layer;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_transferEnded{true};
    UsbTransferEnd m_end;  // written by SendFirmware before it returns
    std::optional<UsbOpenFailure> m_openFailure;
    std::string m_onlyPath;
    std::string m_openedPath;  // the device's interface path, once opened (the trace names it)
};
