// The device-interface layer of the USB route: the present USB devices listed
// as interface paths, exclusive open of a path, one asynchronous bulk OUT write
// at a time with waits in steps, and the printer-class port status.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using UsbHandle = std::intptr_t;
// No device held. Our own name: the system's INVALID_HANDLE_VALUE is a macro
// on Windows, and no include order may make the two meet.
constexpr UsbHandle kNoUsbHandle = -1;

enum class WriteStart { Completed, Pending, Failed };
// Why an open failed: a device that is present but unusable is worth naming.
enum class UsbOpenError { None, NotFound, Busy, NoAccess, Other };
enum class WaitResult { Signalled, TimedOut, Failed };

// What the system says of a present device, for records: its own name for
// it (Linux: /dev/bus/usb/001/005; Windows: the interface path), where it
// sits (bus, then the port chain: "1-1.3"), and its serial number exactly
// as the device reports it. Empty where the system does not say.
struct UsbDeviceFacts {
    std::string systemName;
    std::string usbPath;
    std::string serial;
};

class UsbDeviceLayer {
public:
    virtual ~UsbDeviceLayer() = default;

    // The present device interfaces in enumeration order; an entry without a
    // value is one whose detail could not be read. False when the system
    // cannot list devices at all.
    virtual bool ListInterfaces(std::vector<std::optional<std::string>>& paths) = 0;

    // Exclusive open; kNoUsbHandle on failure, with the reason in why
    // when it is given: Busy when another program holds the device, NoAccess
    // when we may not open it.
    virtual UsbHandle Open(const std::string& path, UsbOpenError* why) = 0;
    virtual void Close(UsbHandle handle) = 0;

    // Starts one write. Completed: accepted holds the count at once. Pending:
    // wait with WaitWrite, then GetWriteResult.
    virtual WriteStart BeginWrite(UsbHandle handle, const std::uint8_t* data, std::uint32_t length,
                                  std::uint32_t& accepted) = 0;
    // Waits up to timeoutMs for the pending write; a wait that stop (when
    // given) cuts short reports TimedOut, so the caller can cancel the write.
    virtual WaitResult WaitWrite(UsbHandle handle, int timeoutMs, const std::atomic<bool>* stop) = 0;
    // The finished write's count; false when it ended in an error, with
    // accepted then holding what the device took before the error.
    virtual bool GetWriteResult(UsbHandle handle, std::uint32_t& accepted) = 0;
    // Abandons a pending write (the transfer is ending) and waits, bounded,
    // until it is reaped; GetWriteResult then tells what it took.
    virtual void CancelWrite(UsbHandle handle) = 0;
    // True when the device behind the handle has gone away (unplugged), as
    // far as the last write or request found; also for an unknown handle.
    virtual bool DeviceGone(UsbHandle handle) = 0;

    // GET_PORT_STATUS of the printer class; false when the request failed.
    virtual bool GetPortStatus(UsbHandle handle, std::uint8_t& status) = 0;

    // The facts of the device at an interface path; by default only the path.
    virtual UsbDeviceFacts Facts(const std::string& path) { return {path, {}, {}}; }
};

// The layer over the system's USB stack (libusb).
std::shared_ptr<UsbDeviceLayer> CreateSystemUsbLayer();
