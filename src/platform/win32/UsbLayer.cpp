// The USB route's device layer on Windows: SetupAPI lists the interfaces of
// the USB device class (their paths are the ones the route matches), a device
// is opened exclusively for overlapped I/O, one 64-byte write at a time is
// waited for on its event, and the printer class's status comes from
// IOCTL_USBPRINT_GET_LPT_STATUS.
//
// The layer's own header comes first: it names its "no handle" value as the
// Win32 headers name theirs, and the Win32 macro must not rewrite it.
#include "platform/UsbDeviceLayer.h"

#include "DeviceProperties.h"
#include "PortIds.h"
#include "UsbRemoval.h"
#include "Utf16.h"

#include <windows.h>

#include <setupapi.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {


// GUID_DEVINTERFACE_USB_DEVICE
constexpr GUID kUsbDeviceInterface = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
constexpr DWORD kGetLptStatus = 0x220030;  // IOCTL_USBPRINT_GET_LPT_STATUS
constexpr DWORD kStatusBytes = 1024;
constexpr DWORD kStatusWaitMs = 2000;      // our bound on the status request
constexpr DWORD kCancelWaitMs = 2000;      // and on a cancelled write's completion
constexpr std::size_t kMaxChunk = 64;

// Owns an event for an OVERLAPPED: unnamed, not signalled, manual-reset, so
// that a completion seen once is still seen by the next look (an auto-reset
// event consumed by one wait would make a later one sit out its time-out).
// Each request resets it when it starts.
class Event {
public:
    Event() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event()
    {
        if (m_event != nullptr)
            CloseHandle(m_event);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE Get() const { return m_event; }

private:
    HANDLE m_event;
};

// A status request and what the system writes into it; on the heap, so that
// one the system does not give back in time can be left to it.
struct StatusRequest {
    Event done;
    OVERLAPPED overlapped{};
    std::uint8_t buffer[kStatusBytes] = {};
};

// One opened device: its handle and the one write that may be in flight.
class Device {
public:
    Device(HANDLE handle, std::wstring path) : m_handle(handle), m_path(std::move(path))
    {
        m_write.hEvent = m_writeEvent.Get();
    }
    ~Device()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool Usable() const { return m_writeEvent.Get() != nullptr; }
    // Still in flight after a cancel that did not complete: the system may
    // yet write into this object, so it must outlive the handle.
    bool Stuck() const { return m_stuck; }

    WriteStart BeginWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& accepted);
    WaitResult Wait(int timeoutMs, const std::atomic<bool>* stop);
    bool Result(std::uint32_t& accepted);
    void Cancel();
    bool PortStatus(std::uint8_t& status);
    // Closes the handle alone (which ends what is still in flight) and keeps
    // the memory the system may yet write into.
    void CloseHandleOnly()
    {
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    bool AwaitCancelled();
    bool AwaitCancelled(OVERLAPPED& request);

    HANDLE m_handle;
    std::wstring m_path;
    Event m_writeEvent;
    OVERLAPPED m_write{};
    std::uint8_t m_chunk[kMaxChunk] = {};  // the bytes of the write in flight
    bool m_started = false;  // a write was issued on this handle
    bool m_pending = false;
    bool m_stuck = false;
    bool m_gone = false;     // the last failure said the device is no longer there

public:
    bool Gone() const { return m_gone; }
    // Notes whether the error the system just reported means an unplug.
    void NoteError()
    {
        const DWORD error = GetLastError();
        if (MeansRemoved(error, m_path))
            m_gone = true;
        SetLastError(error);
    }
};

WriteStart Device::BeginWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& accepted)
{
    accepted = 0;
    if (m_pending || m_stuck || length > kMaxChunk)
        return WriteStart::Failed;
    // Our own copy: the system reads it until the write completes, whatever
    // the caller does with its buffer meanwhile.
    std::copy(data, data + length, m_chunk);
    m_write.Offset = 0;
    m_write.OffsetHigh = 0;
    DWORD written = 0;
    m_started = true;
    if (WriteFile(m_handle, m_chunk, length, &written, &m_write)) {
        accepted = written;
        return WriteStart::Completed;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        NoteError();
        return WriteStart::Failed;
    }
    m_pending = true;
    return WriteStart::Pending;
}

// In short steps when a stop request may cut the wait short.
WaitResult Device::Wait(int timeoutMs, const std::atomic<bool>* stop)
{
    if (!m_pending)
        return WaitResult::Failed;
    constexpr int kStopStepMs = 100;
    for (int left = timeoutMs;;) {
        const int step = stop != nullptr && left > kStopStepMs ? kStopStepMs : left;
        switch (WaitForSingleObject(m_write.hEvent, DWORD(step))) {
        case WAIT_OBJECT_0:
            return WaitResult::Signalled;
        case WAIT_TIMEOUT:
            break;
        default:
            return WaitResult::Failed;
        }
        left -= step;
        if (left <= 0 || (stop != nullptr && stop->load()))
            return WaitResult::TimedOut;
    }
}

// Also after a failure, accepted holds what the device took before it.
bool Device::Result(std::uint32_t& accepted)
{
    if (!m_started)
        return false;
    DWORD written = 0;
    const bool ok = GetOverlappedResult(m_handle, &m_write, &written, FALSE);
    if (!ok && GetLastError() == ERROR_IO_INCOMPLETE)
        return false;  // still running: the caller waits or cancels
    if (!ok)
        NoteError();
    m_pending = false;
    accepted = written;
    return ok;
}

// True once the cancelled write has completed, within our bound.
bool Device::AwaitCancelled()
{
    return AwaitCancelled(m_write);
}

bool Device::AwaitCancelled(OVERLAPPED& request)
{
    return HasOverlappedIoCompleted(&request) || WaitForSingleObject(request.hEvent, kCancelWaitMs) == WAIT_OBJECT_0 ||
           HasOverlappedIoCompleted(&request);
}

void Device::Cancel()
{
    if (!m_pending)
        return;
    // CancelIo cancels what this thread started: the writer cancels its own
    // write. Closing the device may happen on another thread: then only the
    // request itself can be named.
    CancelIo(m_handle);
    if (!AwaitCancelled()) {
        CancelIoEx(m_handle, &m_write);
        if (!AwaitCancelled()) {
            m_stuck = true;
            return;
        }
    }
    m_pending = false;
}

bool Device::PortStatus(std::uint8_t& status)
{
    auto request = std::make_unique<StatusRequest>();
    if (request->done.Get() == nullptr)
        return false;
    request->overlapped.hEvent = request->done.Get();
    DWORD got = 0;
    bool ok = DeviceIoControl(m_handle, kGetLptStatus, nullptr, 0, request->buffer, kStatusBytes, &got,
                              &request->overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        // Bounded: a device that never answers must not stop the transfer's
        // own waiting. Only this request is cancelled, not the write, and
        // its end is waited for within a bound too: one that never comes
        // leaves the request's memory to the system.
        if (WaitForSingleObject(request->done.Get(), kStatusWaitMs) != WAIT_OBJECT_0) {
            CancelIoEx(m_handle, &request->overlapped);
            if (!AwaitCancelled(request->overlapped))
                (void)request.release();  // deliberately leaked: the system may still write into it
            return false;
        }
        ok = GetOverlappedResult(m_handle, &request->overlapped, &got, FALSE);
    }
    if (!ok)
        NoteError();
    if (!ok || got < 1)
        return false;
    status = request->buffer[0];
    return true;
}

class Win32UsbLayer final : public UsbDeviceLayer {
public:
    bool ListInterfaces(std::vector<std::optional<std::string>>& paths) override;
    UsbHandle Open(const std::string& path, UsbOpenError* why) override;
    void Close(UsbHandle handle) override;
    WriteStart BeginWrite(UsbHandle handle, const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t& accepted) override
    {
        accepted = 0;
        Device* device = Find(handle);
        return device ? device->BeginWrite(data, length, accepted) : WriteStart::Failed;
    }
    WaitResult WaitWrite(UsbHandle handle, int timeoutMs, const std::atomic<bool>* stop) override
    {
        Device* device = Find(handle);
        return device ? device->Wait(timeoutMs, stop) : WaitResult::Failed;
    }
    bool GetWriteResult(UsbHandle handle, std::uint32_t& accepted) override
    {
        Device* device = Find(handle);
        return device && device->Result(accepted);
    }
    void CancelWrite(UsbHandle handle) override
    {
        if (Device* device = Find(handle))
            device->Cancel();
    }
    bool DeviceGone(UsbHandle handle) override
    {
        Device* device = Find(handle);
        return device == nullptr || device->Gone();
    }
    bool GetPortStatus(UsbHandle handle, std::uint8_t& status) override
    {
        Device* device = Find(handle);
        return device && device->PortStatus(status);
    }
    UsbDeviceFacts Facts(const std::string& path) override;

private:
    // Devices are used by the one thread that holds their handle; the map
    // itself is shared between the dialog's poll and a worker.
    Device* Find(UsbHandle handle)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_open.find(handle);
        return found == m_open.end() ? nullptr : found->second.get();
    }

    std::mutex m_mutex;
    std::map<UsbHandle, std::unique_ptr<Device>> m_open;
    UsbHandle m_next = 1;
};

// The system gives the ids in a device path in lower case as a rule, but
// paths are compared without regard to case, and a driver may report them
// in capitals: the route's texts ("\\?\usb#vid_03eb&pid_5730#") are matched
// in lower case, so the part up to the instance is given in lower case too.
// The instance and the class keep their letters.
std::string WithLowerCaseIds(std::string path)
{
    std::size_t hashes = 0;
    for (char& c : path) {
        if (c == '#' && ++hashes == 2)
            break;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return path;
}

// The path of one interface (and its device, when asked); nothing when its
// detail cannot be read.
std::optional<std::string> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& entry,
                                         SP_DEVINFO_DATA* device = nullptr)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return std::nullopt;
    // Held in DWORDs, so the header is aligned as the structure wants.
    std::vector<DWORD> block((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, required, nullptr, device))
        return std::nullopt;
    return WithLowerCaseIds(Narrow(detail->DevicePath));
}

bool Win32UsbLayer::ListInterfaces(std::vector<std::optional<std::string>>& paths)
{
    paths.clear();
    HDEVINFO set = SetupDiGetClassDevsW(&kUsbDeviceInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbDeviceInterface, index, &entry); ++index)
        paths.push_back(InterfacePath(set, entry));
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

// The system's name for the device is its interface path; the serial is the
// path's instance part, as the system keeps it; where it sits comes from the
// device's location paths.
UsbDeviceFacts Win32UsbLayer::Facts(const std::string& path)
{
    UsbDeviceFacts facts{path, {}, {}};
    const std::size_t second = path.find('#', path.find('#') + 1);
    const std::size_t third = second == std::string::npos ? second : path.find('#', second + 1);
    if (third != std::string::npos)
        facts.serial = path.substr(second + 1, third - second - 1);
    HDEVINFO set = SetupDiGetClassDevsW(&kUsbDeviceInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return facts;
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbDeviceInterface, index, &entry); ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (InterfacePath(set, entry, &device) == path) {
            facts.usbPath = UsbPathOfLocationPaths(MultiSzProperty(set, device, SPDRP_LOCATION_PATHS));
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return facts;
}

// Why an exclusive open failed: another holder is refused with "access
// denied" (or a sharing violation), a device gone with "not found".
UsbOpenError OpenErrorOf(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return UsbOpenError::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED: return UsbOpenError::NotFound;
    default: return UsbOpenError::Other;
    }
}

UsbHandle Win32UsbLayer::Open(const std::string& path, UsbOpenError* why)
{
    if (why != nullptr)
        *why = UsbOpenError::None;
    const HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (why != nullptr)
            *why = OpenErrorOf(GetLastError());
        return kNoUsbHandle;
    }
    auto device = std::make_unique<Device>(handle, Widen(path));
    if (!device->Usable())
        return kNoUsbHandle;
    // Stale bytes and a latched error state from an earlier user go; a device
    // that knows neither request is used all the same.
    PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR);
    DWORD errors = 0;
    ClearCommError(handle, &errors, nullptr);
    std::lock_guard lock(m_mutex);
    const UsbHandle id = m_next++;
    m_open.emplace(id, std::move(device));
    return id;
}

void Win32UsbLayer::Close(UsbHandle handle)
{
    std::unique_ptr<Device> device;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_open.find(handle);
        if (found == m_open.end())
            return;
        device = std::move(found->second);
        m_open.erase(found);
    }
    device->Cancel();
    if (device->Stuck()) {
        device->CloseHandleOnly();
        (void)device.release();  // deliberately leaked: the system may still write into it
    }
}

}  // namespace

std::shared_ptr<UsbDeviceLayer> CreateSystemUsbLayer()
{
    return std::make_shared<Win32UsbLayer>();
}
