// The direct USB route: finds the printer's update device among the present
// USB devices and streams a firmware file to it in 64-byte writes.
#pragma once

#include "UsbDeviceLayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The four device-path texts, in the order a path is tested against them.
extern const char* const kUsbPathPid6006;
extern const char* const kUsbPathUpdatable;
extern const char* const kUsbPathPid6013;
extern const char* const kUsbPathVid0009;

// A path that contains one of the four texts (case-sensitive).
bool IsCandidatePath(const std::string& path);
// A path of the update device (03EB:5730).
bool IsUpdatablePath(const std::string& path);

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
    // Sends length bytes; returns how many the device accepted.
    std::uint32_t SendFirmware(const std::uint8_t* data, std::uint32_t length);

    std::atomic<std::uint8_t> m_progress{0};
    bool m_isVid0009 = false;
    bool m_isUpdatable = false;
    UsbHandle m_hDevice = INVALID_HANDLE_VALUE;

    // Limits of our own on transfers that make no progress.
    // 2-second waits without completion: about a minute, plus the port-status
    // requests made from the seventh wait on.
    static constexpr unsigned kMaxStalledWaits = 30;
    static constexpr unsigned kMaxEmptyWrites = 1000;   // writes in a row that accept nothing

private:
    std::shared_ptr<UsbDeviceLayer> m_layer;
};
