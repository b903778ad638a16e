// Placeholder for the libusb layer until it is in: no devices are listed.
#include "UsbDeviceLayer.h"

namespace {

// Every call fails or yields nothing. ListInterfaces returns an empty list but reports success, so
// callers see no devices rather than a failed listing. Open returns INVALID_HANDLE_VALUE.
class NoDeviceLayer : public UsbDeviceLayer {
public:
    bool ListInterfaces(std::vector<std::optional<std::string>>& paths) override
    {
        paths.clear();
        return true;
    }
    UsbHandle Open(const std::string&) override { return INVALID_HANDLE_VALUE; }
    void Close(UsbHandle) override {}
    WriteStart BeginWrite(UsbHandle, const std::uint8_t*, std::uint32_t, std::uint32_t&) override
    {
        return WriteStart::Failed;
    }
    WaitResult WaitWrite(UsbHandle, int) override { return WaitResult::Failed; }
    bool GetWriteResult(UsbHandle, std::uint32_t&) override { return false; }
    void CancelWrite(UsbHandle) override {}
    bool GetPortStatus(UsbHandle, std::uint8_t&) override { return false; }
};

}  // namespace

// This is the system layer that CreateRouteUsbLayer wraps in tracing.
std::shared_ptr<UsbDeviceLayer> CreateSystemUsbLayer()
{
    return std::make_shared<NoDeviceLayer>();
}
