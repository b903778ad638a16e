// The device-interface layer of the USB route: the present USB devices listed
// as interface paths, exclusive open of a path, one asynchronous bulk OUT write
// at a time with waits in steps, and the printer-class port status.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using UsbHandle = std::intptr_t;
constexpr UsbHandle INVALID_HANDLE_VALUE = -1;

enum class WriteStart { Completed, Pending, Failed };
enum class WaitResult { Signalled, TimedOut, Failed };

class UsbDeviceLayer {
public:
    virtual ~UsbDeviceLayer() = default;

    // The present device interfaces in enumeration order; an entry without a
    // value is one whose detail could not be read. False when the system
    // cannot list devices at all.
    virtual bool ListInterfaces(std::vector<std::optional<std::string>>& paths) = 0;

    // Exclusive open; INVALID_HANDLE_VALUE on failure.
    virtual UsbHandle Open(const std::string& path) = 0;
    virtual void Close(UsbHandle handle) = 0;

    // Starts one write. Completed: accepted holds the count at once. Pending:
    // wait with WaitWrite, then GetWriteResult.
    virtual WriteStart BeginWrite(UsbHandle handle, const std::uint8_t* data, std::uint32_t length,
                                  std::uint32_t& accepted) = 0;
    virtual WaitResult WaitWrite(UsbHandle handle, int timeoutMs) = 0;
    // The finished write's count; false when it ended in an error.
    virtual bool GetWriteResult(UsbHandle handle, std::uint32_t& accepted) = 0;
    // Abandons a pending write (the transfer is ending).
    virtual void CancelWrite(UsbHandle handle) = 0;

    // GET_PORT_STATUS of the printer class; false when the request failed.
    virtual bool GetPortStatus(UsbHandle handle, std::uint8_t& status) = 0;
};

// The layer over the system's USB stack (libusb).
std::shared_ptr<UsbDeviceLayer> CreateSystemUsbLayer();
