// The USB route's update of one printer: the update device opened by its
// path, the image checked, the file streamed on the route's worker, and the
// end named in the command line's words, the route's boxes included.
#include "DeviceAccess.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "ImageCheck.h"
#include "PrinterUpdate.h"
#include "RouteBoxes.h"
#include "Station.h"

#include "usb/UsbUpdater.h"

#include <cstdio>

namespace {

std::string Hex(std::uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(byte));
    return text;
}

}  // namespace

std::string UsbEndCause(const UsbTransferEnd& end)
{
    using C = UsbTransferEnd::Cause;
    const std::string status = end.lastStatus ? ", port status " + Hex(*end.lastStatus) : "";
    switch (end.cause) {
    case C::NotStarted: return "the update device could not be opened";
    case C::Completed:
    case C::Stopped: return "";
    case C::WriteFailed: return "a write failed";
    case C::Unplugged: return "the printer was unplugged";
    case C::Stalled:
    case C::StatusError: return "the printer took nothing for " + std::to_string(end.stalledSeconds) + " s" + status;
    case C::Refused: return "the printer refused " + std::to_string(end.refusedWrites) + " writes in a row";
    case C::ReopenFailed:
        return "the printer could not be opened again after " + std::to_string(end.refusedWrites) + " refused writes";
    case C::NothingAccepted:
        return "the printer accepted nothing " + std::to_string(CUsbUpdater::kMaxEmptyWrites) + " times in a row";
    }
    return "";
}

namespace {

class UsbUpdate final : public PrinterUpdate {
public:
    UsbUpdate(const std::string& name, const std::string& path, Image& image, const FlashOptions& options,
              const FlashSeams& seams)
        : PrinterUpdate(Route::Usb, name, path, image, options), m_usb(seams.usbLayer), m_layer(seams.usbLayer)
    {
        // Scans, the reopen during the transfer included, keep to this device.
        m_usb.SetOnlyPath(path);
        m_record.usbSerial = UsbSerialOfPath(path);
    }
    ~UsbUpdate() override
    {
        Join();
        m_usb.CloseDevice();
    }

    std::optional<Refusal> Open() override;
    std::optional<Refusal> Check() override;
    bool TransferEnded() const override { return m_usb.TransferEnded(); }
    void Finish() override;
    std::string Target() const override
    {
        return "the USB update device" + (m_options.device.empty() ? "" : " " + m_options.device);
    }

    StationPhase Phase() const override { return m_phase.load(std::memory_order_acquire); }
    UpdateProgress Progress() const override { return {m_usb.m_progress.load(std::memory_order_acquire), {}}; }

private:
    bool StartRoute(WorkerStart start) override;
    void StopRoute() override { m_usb.RequestStop(); }
    static unsigned RunTransfer(void* param);

    CUsbUpdater m_usb;
    std::shared_ptr<UsbDeviceLayer> m_layer;
    RouteBoxes m_boxes;
};

std::optional<Refusal> UsbUpdate::Open()
{
    if (m_usb.OpenDevice() && m_usb.m_isUpdatable) {
        // Who the device is, as the system and the device itself say.
        const UsbDeviceFacts facts = m_layer ? m_layer->Facts(m_record.path) : UsbDeviceFacts{m_record.path, {}, {}};
        m_record.device = facts.systemName;
        if (!facts.usbPath.empty())
            m_record.usbPath = facts.usbPath;
        if (!facts.serial.empty())
            m_record.usbSerial = facts.serial;
        return std::nullopt;
    }
    const DeviceState state = m_usb.OpenFailure() ? StateOf(m_usb.OpenFailure()->error) : DeviceState::Missing;
    const bool gone = state == DeviceState::Missing;
    return Refusal{"cannot open update device " + m_record.name,
                   gone ? "it is no longer there" : UnusableReason(state),
                   gone ? kExitDeviceError : ExitCodeOf(state), gone};
}

std::optional<Refusal> UsbUpdate::Check()
{
    // Read whole only once it is known to be good: a wrong file of any size
    // is refused at its first bad line.
    if (std::optional<Refusal> refused = RefuseUsbImage(m_image, m_options.force))
        return refused;
    return LoadImage();
}

// The worker: its boxes are this transfer's.
unsigned UsbUpdate::RunTransfer(void* param)
{
    auto* update = static_cast<UsbUpdate*>(param);
    const BoxesHere boxes(update->m_boxes);
    update->m_usb.SendFirmware(update->m_image.data.get(), update->m_image.Length());
    return 0;
}

bool UsbUpdate::StartRoute(WorkerStart start)
{
    // A dry run ends with the device open and the file checked: the route
    // has nothing before its first write.
    if (m_options.dryRun)
        return true;
    m_usb.m_progress.store(0, std::memory_order_release);
    m_usb.MarkTransferRunning();
    if (start(RunTransfer, this))
        return true;
    m_usb.MarkTransferEnded();
    Fail({"cannot start the transfer thread", "the system refused a new thread",
          ExitCodeOf(UpdateStep::ThreadStart, FailureKind::System, 0)});
    return false;
}

void UsbUpdate::Finish()
{
    if (m_options.dryRun)
        return;
    const UsbTransferEnd& end = m_usb.End();
    m_record.bytesWritten = end.accepted;
    if (end.accepted == m_image.Length())
        return;
    const FailureKind kind = FailureKindOf(end.cause);
    if (kind == FailureKind::Stopped)
        return Stopped(end.accepted, "the printer has an incomplete image: run the update again");
    const std::string boxes = m_boxes.Joined();
    Fail({"USB transfer stopped after " + std::to_string(end.accepted) + " of " + std::to_string(m_image.Length()) +
              " bytes",
          UsbEndCause(end) + (boxes.empty() ? "" : " (" + boxes + ")"),
          ExitCodeOf(UpdateStep::Write, kind, StopExit())});
}

}  // namespace

// A file that is no Intel HEX is refused before a byte is sent.
std::optional<Refusal> RefuseUsbImage(const Image& image, bool force)
{
    if (force)
        return std::nullopt;
    IntelHexCheck check;
    if (image.data)
        check.Feed({image.data.get(), image.Length()});
    else if (std::optional<Refusal> unreadable =
                 image.Scan([&check](std::span<const std::uint8_t> piece) { return check.Feed(piece); }))
        return unreadable;
    const std::optional<std::string> problem = check.Finish();
    if (!problem)
        return std::nullopt;
    return Refusal{"cannot use " + image.path,
                   "not a valid Intel HEX file, which the USB route needs: " + *problem + " (--force sends it anyway)",
                   kExitBadImage};
}

std::unique_ptr<PrinterUpdate> MakeUsbUpdate(const std::string& name, const std::string& path, Image& image,
                                             const FlashOptions& options, const FlashSeams& seams)
{
    return std::make_unique<UsbUpdate>(name, path, image, options, seams);
}
