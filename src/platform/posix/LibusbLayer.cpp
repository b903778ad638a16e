// The device-interface layer over libusb: every present USB device as an
// interface path, exclusive open by path, and the write cycle on a handle.
#include "LibusbOpenDevice.h"
#include "LibusbPaths.h"
#include "platform/UsbDeviceLayer.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace {

// Also the size of the buffer Location gives libusb_get_port_numbers; when libusb reports an
// error, Location builds the path from the bus with no ports.
constexpr int kMaxPortDepth = 7;  // USB allows at most 7 tiers

// Maps small integer handles to open devices: Open finds a device by its interface path and files
// it under a new handle, and each write call looks the handle up and forwards to the device
// object. One mutex guards the map, the serial cache and the context; device calls run outside it
// on a shared_ptr copy, so Close on another thread cannot free a device mid-call.
class LibusbLayer final : public UsbDeviceLayer {
public:
    bool ListInterfaces(std::vector<std::optional<std::string>>& paths) override;
    UsbHandle Open(const std::string& path, UsbOpenError* why) override;
    void Close(UsbHandle handle) override;
    WriteStart BeginWrite(UsbHandle handle, const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t& accepted) override;
    WaitResult WaitWrite(UsbHandle handle, int timeoutMs, const std::atomic<bool>* stop) override;
    bool GetWriteResult(UsbHandle handle, std::uint32_t& accepted) override;
    void CancelWrite(UsbHandle handle) override;
    bool DeviceGone(UsbHandle handle) override;
    bool GetPortStatus(UsbHandle handle, std::uint8_t& status) override;
    UsbDeviceFacts Facts(const std::string& path) override;

private:
    libusb_context* Context();
    std::optional<std::string> PathOf(libusb_device* device, std::set<std::string>& seen);
    std::optional<std::string> SerialOf(libusb_device* device, std::uint8_t index, const std::string& key);
    std::optional<std::string> SerialAt(libusb_device* device);
    bool WithDeviceAt(const std::string& path, const std::function<void(libusb_context*, libusb_device*)>& found);
    std::shared_ptr<LibusbOpenDevice> Find(UsbHandle handle);

    std::mutex m_mutex;
    // Destroyed after m_open, so every open device is released while libusb is still running.
    std::unique_ptr<LibusbContext> m_context;  // declared first: it goes last
    std::map<UsbHandle, std::shared_ptr<LibusbOpenDevice>> m_open;
    // Handles start at 1 and only grow, so none equals kNoUsbHandle and a closed handle's number
    // is not handed out again.
    UsbHandle m_next = 1;
    // Serial numbers (UTF-8, as the device reports them) read so far, by
    // where the device sits and its address (which changes on every replug),
    // so a poll does not reopen every device.
    std::map<std::string, std::optional<std::string>> m_serials;
};

// Location is what Facts reports as usbPath, such as "1-1.3" for bus 1 behind ports 1 then 3.
std::string Location(libusb_device* device)
{
    std::uint8_t ports[kMaxPortDepth];
    const int depth = libusb_get_port_numbers(device, ports, kMaxPortDepth);
    return BusPortPath(libusb_get_bus_number(device), std::span(ports, std::size_t(depth > 0 ? depth : 0)));
}

// A string descriptor as the device sends it, UTF-16LE in the device's first
// language, as UTF-8; nothing when it cannot be read.
std::optional<std::string> ReadStringDescriptor(libusb_device_handle* handle, std::uint8_t index)
{
    unsigned char languages[4];
    // Descriptor 0 lists the supported language ids after a 2-byte header; fewer than 4 bytes
    // means no language, so no string is read.
    if (libusb_get_string_descriptor(handle, 0, 0, languages, sizeof languages) < 4)
        return std::nullopt;
    // The first language id, little-endian in bytes 2 and 3.
    const std::uint16_t language = std::uint16_t(languages[2] | languages[3] << 8);
    unsigned char raw[256];
    const int length = libusb_get_string_descriptor(handle, index, language, raw, sizeof raw);
    // The reply must hold at least the 2-byte header and be typed as a string descriptor.
    if (length < 2 || raw[1] != LIBUSB_DT_STRING)
        return std::nullopt;
    std::u16string units;
    // Stops at the smaller of the bytes received and the descriptor's own length byte, on whole
    // 16-bit units: 10 bytes received with raw[0] = 8 takes bytes 2 to 7, three units.
    for (int i = 2; i + 1 < std::min(length, int(raw[0])); i += 2)
        units.push_back(char16_t(raw[i] | raw[i + 1] << 8));
    return Utf8Of(units);
}

libusb_context* LibusbLayer::Context()
{
    // Started on first use and again after a failure: USB may come up later.
    if (!m_context || !m_context->Get())
        m_context = std::make_unique<LibusbContext>();
    return m_context->Get();
}

std::optional<std::string> LibusbLayer::SerialOf(libusb_device* device, std::uint8_t index, const std::string& key)
{
    // A cached failure (no value) is returned too, so a device whose serial could not be read is
    // not reopened on every poll.
    auto cached = m_serials.find(key);
    if (cached != m_serials.end())
        return cached->second;
    std::optional<std::string> serial;
    // Opens the device only to read the string; the handle closes when it leaves scope.
    LibusbDeviceHandle handle(device);
    if (handle.Get())
        serial = ReadStringDescriptor(handle.Get(), index);
    m_serials[key] = serial;
    return serial;
}

std::optional<std::string> LibusbLayer::PathOf(libusb_device* device, std::set<std::string>& seen)
{
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
        return std::nullopt;
    const std::string location = Location(device);
    std::optional<std::string> serial;
    if (descriptor.iSerialNumber != 0) {
        // The key holds the address, which changes on replug, so a device replugged into the same
        // port is read afresh; seen records the key so ListInterfaces can drop stale entries.
        const std::string key = location + "@" + std::to_string(libusb_get_device_address(device));
        seen.insert(key);
        serial = SerialOf(device, descriptor.iSerialNumber, key);
    }
    // A device with a readable serial gets a path built from the serial, so it stays the same in
    // any port; one without a serial, or whose read failed, falls back to its location.
    return InterfacePath(descriptor.idVendor, descriptor.idProduct, serial ? AsciiForm(*serial) : location);
}

std::optional<std::string> LibusbLayer::SerialAt(libusb_device* device)
{
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || descriptor.iSerialNumber == 0)
        return std::nullopt;
    return SerialOf(device, descriptor.iSerialNumber,
                    Location(device) + "@" + std::to_string(libusb_get_device_address(device)));
}

// Calls found with the present device at the interface path, under the lock;
// false when there is none.
bool LibusbLayer::WithDeviceAt(const std::string& path,
                               const std::function<void(libusb_context*, libusb_device*)>& found)
{
    // The lock is held for the whole search and the callback, so found runs while the device list
    // is alive and may touch m_open, m_next and m_serials.
    std::lock_guard lock(m_mutex);
    libusb_context* context = Context();
    if (!context)
        return false;
    const LibusbDeviceList devices(context);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < devices.Size(); ++i)
        if (PathOf(devices[i], seen) == path) {
            found(context, devices[i]);
            return true;
        }
    return false;
}

UsbDeviceFacts LibusbLayer::Facts(const std::string& path)
{
    UsbDeviceFacts facts{path, {}, {}};
    // When no present device has this path, only systemName is set, to the path itself.
    WithDeviceAt(path, [&](libusb_context*, libusb_device* device) {
        char node[32];
        // Bus 1, address 5 gives /dev/bus/usb/001/005.
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned(libusb_get_bus_number(device)),
                      unsigned(libusb_get_device_address(device)));
        facts.systemName = node;
        facts.usbPath = Location(device);
        facts.serial = SerialAt(device).value_or("");
    });
    return facts;
}

bool LibusbLayer::ListInterfaces(std::vector<std::optional<std::string>>& paths)
{
    std::lock_guard lock(m_mutex);
    paths.clear();
    libusb_context* context = Context();
    if (!context)
        return false;
    const LibusbDeviceList devices(context);
    if (!devices.Valid())
        return false;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < devices.Size(); ++i)
        paths.push_back(PathOf(devices[i], seen));
    // Cache entries whose key was not seen in this listing are dropped, so the cache holds only
    // devices present now.
    std::erase_if(m_serials, [&](const auto& entry) { return !seen.contains(entry.first); });
    return true;
}

UsbHandle LibusbLayer::Open(const std::string& path, UsbOpenError* why)
{
    // A null why is allowed: the reason is then written to a local and lost.
    UsbOpenError ignored = UsbOpenError::None;
    UsbOpenError& error = why ? *why : ignored;
    // NotFound stays when no present device has the path; otherwise error is passed to
    // LibusbOpenDevice::Open to set.
    error = UsbOpenError::NotFound;
    UsbHandle handle = kNoUsbHandle;
    WithDeviceAt(path, [&](libusb_context* context, libusb_device* found) {
        std::shared_ptr<LibusbOpenDevice> device = LibusbOpenDevice::Open(context, found, error);
        if (!device)
            return;
        // Runs under WithDeviceAt's lock, so m_next and m_open change only under the mutex.
        handle = m_next++;
        m_open.emplace(handle, std::move(device));
    });
    return handle;
}

std::shared_ptr<LibusbOpenDevice> LibusbLayer::Find(UsbHandle handle)
{
    // Returns a copy of the shared_ptr, so the device stays alive for the caller's call even if
    // Close removes it meanwhile.
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(handle);
    return found == m_open.end() ? nullptr : found->second;
}

void LibusbLayer::Close(UsbHandle handle)
{
    std::shared_ptr<LibusbOpenDevice> device;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_open.find(handle);
        if (found == m_open.end())
            return;
        // Moving the pointer out leaves this local as possibly the last reference, so the device
        // is destroyed after the lock is released.
        device = std::move(found->second);
        m_open.erase(found);
    }
    // Released here, outside the lock: closing may wait for a cancelled write.
}

WriteStart LibusbLayer::BeginWrite(UsbHandle handle, const std::uint8_t* data, std::uint32_t length,
                                   std::uint32_t& accepted)
{
    // accepted is set to 0 before the lookup, so an unknown handle reports Failed with nothing
    // accepted.
    accepted = 0;
    auto device = Find(handle);
    return device ? device->BeginWrite(data, length) : WriteStart::Failed;
}

WaitResult LibusbLayer::WaitWrite(UsbHandle handle, int timeoutMs, const std::atomic<bool>* stop)
{
    auto device = Find(handle);
    return device ? device->WaitWrite(timeoutMs, stop) : WaitResult::Failed;
}

bool LibusbLayer::GetWriteResult(UsbHandle handle, std::uint32_t& accepted)
{
    auto device = Find(handle);
    return device && device->GetWriteResult(accepted);
}

void LibusbLayer::CancelWrite(UsbHandle handle)
{
    if (auto device = Find(handle))
        device->CancelWrite();
}

bool LibusbLayer::DeviceGone(UsbHandle handle)
{
    auto device = Find(handle);
    // An unknown or closed handle counts as gone, as the interface asks.
    return !device || device->Gone();
}

bool LibusbLayer::GetPortStatus(UsbHandle handle, std::uint8_t& status)
{
    auto device = Find(handle);
    return device && device->GetPortStatus(status);
}

}  // namespace

// Each call makes a separate layer with its own context and handle numbers; the context starts on
// first use, not here.
std::shared_ptr<UsbDeviceLayer> CreateSystemUsbLayer()
{
    return std::make_shared<LibusbLayer>();
}
