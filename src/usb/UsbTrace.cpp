// Each call of the device layer as a trace line; the device is named by its
// interface path, which the open gave.
#include "UsbTrace.h"

#include "platform/Trace.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

// Forwards each call to m_inner and adds trace lines. m_paths maps each handle that opened
// successfully to its path, so later lines name the device by path. m_mutex guards that map.
class TracingLayer final : public UsbDeviceLayer {
public:
    explicit TracingLayer(std::shared_ptr<UsbDeviceLayer> inner) : m_inner(std::move(inner)) {}

    // The listing is passed through without tracing.
    bool ListInterfaces(std::vector<std::optional<std::string>>& paths) override
    {
        return m_inner->ListInterfaces(paths);
    }

    UsbHandle Open(const std::string& path, UsbOpenError* why) override
    {
        UsbOpenError reason = UsbOpenError::None;
        // The reason is captured locally, so the trace can name it even when the caller passed no
        // why.
        const UsbHandle handle = m_inner->Open(path, &reason);
        if (why != nullptr)
            *why = reason;
        if (handle != kNoUsbHandle) {
            const std::lock_guard lock(m_mutex);
            m_paths[handle] = path;
        }
        // For example, a Busy failure is traced as "open failed: another program holds it".
        Note(path, handle != kNoUsbHandle ? "open" : std::string("open failed: ") + OpenErrorText(reason));
        return handle;
    }

    void Close(UsbHandle handle) override
    {
        // The close is noted first, while the handle still maps to its path. The entry is erased
        // only after the inner close.
        Note(handle, '#', "close");
        m_inner->Close(handle);
        const std::lock_guard lock(m_mutex);
        m_paths.erase(handle);
    }

    WriteStart BeginWrite(UsbHandle handle, const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t& accepted) override
    {
        // Tracing() is checked first, so the block text is built only while a trace runs.
        if (Tracing())
            Note(handle, '>', "write " + TraceBlock({data, length}));
        const WriteStart start = m_inner->BeginWrite(handle, data, length, accepted);
        // The outcome line reads, for example, "completed 64" or "pending".
        if (Tracing())
            Note(handle, '<', start == WriteStart::Completed ? "completed " + std::to_string(accepted)
                              : start == WriteStart::Pending ? std::string("pending")
                                                             : std::string("error write failed"));
        return start;
    }

    WaitResult WaitWrite(UsbHandle handle, int timeoutMs, const std::atomic<bool>* stop) override
    {
        // The stop flag is passed through, so the inner wait can end early.
        const WaitResult result = m_inner->WaitWrite(handle, timeoutMs, stop);
        if (Tracing())
            Note(handle, '<', result == WaitResult::Signalled ? std::string("wait signalled")
                              : result == WaitResult::TimedOut
                                  ? "wait timed out after " + std::to_string(timeoutMs) + " ms"
                                  : std::string("error wait failed"));
        return result;
    }

    bool GetWriteResult(UsbHandle handle, std::uint32_t& accepted) override
    {
        const bool ok = m_inner->GetWriteResult(handle, accepted);
        // The count is traced both on success and after an error.
        if (Tracing())
            Note(handle, '<', (ok ? "accepted " : "error write ended with an error after accepting ") +
                                  std::to_string(accepted));
        return ok;
    }

    void CancelWrite(UsbHandle handle) override
    {
        Note(handle, '#', "cancel the pending write");
        m_inner->CancelWrite(handle);
    }

    bool DeviceGone(UsbHandle handle) override
    {
        const bool gone = m_inner->DeviceGone(handle);
        // Only a gone device is traced.
        if (gone)
            Note(handle, '#', "the device is gone");
        return gone;
    }

    UsbDeviceFacts Facts(const std::string& path) override { return m_inner->Facts(path); }

    bool GetPortStatus(UsbHandle handle, std::uint8_t& status) override
    {
        Note(handle, '>', "get port status");
        const bool ok = m_inner->GetPortStatus(handle, status);
        // The buffer starts as the error text and is overwritten on success, for example with
        // "port status 0x98", which fits in the 32 bytes.
        char text[32] = "error the request failed";
        if (ok)
            std::snprintf(text, sizeof text, "port status 0x%02X", unsigned(status));
        Note(handle, '<', text);
        return ok;
    }

private:
    static const char* OpenErrorText(UsbOpenError why)
    {
        switch (why) {
        case UsbOpenError::NotFound: return "not found";
        case UsbOpenError::Busy: return "another program holds it";
        case UsbOpenError::NoAccess: return "no permission";
        // None and Other both give the generic "failed".
        case UsbOpenError::None:
        case UsbOpenError::Other: break;
        }
        return "failed";
    }

    void Note(const std::string& path, const std::string& text) { TraceLine("usb", path, '#', text); }
    void Note(UsbHandle handle, char direction, const std::string& text)
    {
        // Returns before taking the lock when no trace runs. A handle that is not in the map, such
        // as one already closed, is named like "handle-7".
        if (!Tracing())
            return;
        std::string path;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_paths.find(handle);
            path = it != m_paths.end() ? it->second : "handle-" + std::to_string(handle);
        }
        TraceLine("usb", path, direction, text);
    }

    std::shared_ptr<UsbDeviceLayer> m_inner;
    std::mutex m_mutex;
    std::map<UsbHandle, std::string> m_paths;
};

}  // namespace

std::shared_ptr<UsbDeviceLayer> TracedUsbLayer(std::shared_ptr<UsbDeviceLayer> layer)
{
    // The returned layer owns the inner one through m_inner.
    return std::make_shared<TracingLayer>(std::move(layer));
}

std::shared_ptr<UsbDeviceLayer> CreateRouteUsbLayer()
{
    return TracedUsbLayer(CreateSystemUsbLayer());
}
