// verdane-cli flash on the USB route: open the update device and stream the
// file to it on a worker, as the dialog does, naming the cause when it ends short.
#include "Console.h"
#include "DeviceAccess.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "FlashRoutes.h"
#include "ImageCheck.h"

#include "platform/MessageBox.h"
#include "usb/UsbUpdater.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// What the worker is handed: the updater, a TryUsb local, and the image's bytes; once the worker
// is started, TryUsb does not return before WatchUpdate has seen the transfer end.
struct UsbJob {
    CUsbUpdater* usb;
    const std::uint8_t* data;
    std::uint32_t length;
};

unsigned RunUsbJob(void* param)
{
    auto* job = static_cast<UsbJob*>(param);
    // The outcome is not returned here; TryUsb reads it afterwards from usb.End().
    job->usb->SendFirmware(job->data, job->length);
    return 0;
}

// The route's boxes in the command line's language.
std::string EnglishBoxText(const std::string& text)
{
    static const std::pair<const char*, const char*> kTexts[] = {
        {"读写USB口出错！", "the printer reports a USB read/write error"},
        {"No hardware device", "no hardware device"},
        {"Can not Open USB port", "cannot open the USB port"},
    };
    // A text not in the table passes through unchanged.
    for (const auto& [shown, english] : kTexts)
        if (text == shown)
            return english;
    return text;
}

// The boxes the route shows during a transfer become part of the one line
// that reports its end, not lines of their own, in English like the rest of
// the command line. Only the words: what the transfer's end means is decided
// from UsbTransferEnd.
class BoxCollector {
public:
    BoxCollector()
    {
        // Every box shown while this collector lives is recorded instead of shown and answered
        // with 1; the lock guards the list against a box raised on another thread while Joined
        // reads it.
        m_old = SetMessageBoxSink([this](const MessageBoxCall& call) {
            const std::lock_guard lock(m_mutex);
            m_texts.push_back(EnglishBoxText(call.text));
            return 1;
        });
    }
    // Puts back the sink that was set before, so boxes after TryUsb returns go to it again.
    ~BoxCollector() { SetMessageBoxSink(m_old); }
    BoxCollector(const BoxCollector&) = delete;
    BoxCollector& operator=(const BoxCollector&) = delete;

    std::string Joined() const
    {
        const std::lock_guard lock(m_mutex);
        std::string joined;
        for (const std::string& text : m_texts)
            joined += (joined.empty() ? "" : "; ") + text;
        return joined;
    }

private:
    MessageBoxSink m_old;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

std::string Hex(std::uint8_t byte)
{
    char text[8];
    // A byte of 10 prints as 0x0A.
    std::snprintf(text, sizeof text, "0x%02X", unsigned(byte));
    return text;
}

}  // namespace

std::string UsbEndCause(const UsbTransferEnd& end)
{
    using C = UsbTransferEnd::Cause;
    // Only the Stalled and StatusError texts use this suffix, and only when a last port status is
    // known.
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
    // Reached only by a cause value none of the cases name.
    return "";
}

namespace {

void ReportFailure(const UsbTransferEnd& end, std::uint32_t sent, std::uint32_t length, const std::string& boxes)
{
    // For example: "USB transfer stopped after 512 of 4096 bytes" with "a write failed (no
    // hardware device)".
    Report("USB transfer stopped after " + std::to_string(sent) + " of " + std::to_string(length) + " bytes",
           UsbEndCause(end) + (boxes.empty() ? "" : " (" + boxes + ")"));
}

// The device path to keep to: the one --device names (nothing while it is
// not there), else none (empty: any).
std::optional<std::string> ChosenDevice(UsbDeviceLayer& layer, const std::string& given)
{
    if (given.empty())
        return std::string();
    std::vector<std::optional<std::string>> paths;
    // nullopt when the interfaces cannot be listed, so TryUsb gives up on the route without
    // touching *attempt.
    if (!layer.ListInterfaces(paths))
        return std::nullopt;
    return FindDevicePath(paths, given);
}

}  // namespace

// A file that is no Intel HEX is refused before a byte is sent.
std::optional<Refusal> RefuseUsbImage(const Image& image, bool force)
{
    const std::optional<std::string> problem = IntelHexProblem({image.data.get(), image.Length()});
    // With force the file is sent even when a problem was found.
    if (!problem || force)
        return std::nullopt;
    return Refusal{"cannot use " + image.path,
                   "not a valid Intel HEX file, which the USB route needs: " + *problem + " (--force sends it anyway)",
                   kExitBadImage};
}

std::optional<int> TryUsb(Image& image, const FlashOptions& options, const FlashSeams& seams, Attempt* attempt)
{
    const std::optional<std::string> chosen = ChosenDevice(*seams.usbLayer, options.device);
    if (!chosen)
        return std::nullopt;
    CUsbUpdater usb(seams.usbLayer);
    usb.SetOnlyPath(*chosen);
    // Only a device named with --device that opens but is no update device counts as a
    // command-line error; without --device such a device just leaves the route unused.
    if (usb.OpenDevice() && !usb.m_isUpdatable && !options.device.empty()) {
        Report("cannot use device " + options.device, "it is no update device (03EB:5730)");
        return kExitUsage;
    }
    if (!usb.OpenDevice() || !usb.m_isUpdatable) {
        // *attempt is filled only when the updater recorded which path failed and why.
        if (usb.OpenFailure()) {
            const DeviceState state = StateOf(usb.OpenFailure()->error);
            *attempt = {"cannot open update device " + ListedDeviceName(usb.OpenFailure()->path),
                        UnusableReason(state), ExitCodeOf(state)};
        }
        return std::nullopt;
    }
    // The file is read only after an update device is open, so a missing printer costs no read.
    if (const std::optional<int> unreadable = image.Load())
        return unreadable;
    if (const std::optional<Refusal> refused = RefuseUsbImage(image, options.force)) {
        Report(refused->what, refused->why);
        return refused->exitCode;
    }
    if (!options.quiet)
        ConsoleLine("updating the USB update device" + (options.device.empty() ? "" : " " + options.device) +
                    " with " + std::to_string(image.Length()) + " bytes");
    ProgressPrinter progress(ProgressPrinter::StyleFor(options.quiet, stdout), image.Length());
    UsbJob job{&usb, image.data.get(), image.Length()};
    // Reset before the worker starts, so the first draw does not show a previous transfer's
    // percent.
    usb.m_progress.store(0);
    BoxCollector boxes;
    const UpdateWatch watch{
        [&] {
            // Marked running before the thread exists, so finished() cannot be true before the
            // worker begins; if the thread cannot start, marking it ended again means
            // TransferEnded reports the transfer over with no worker running.
            usb.MarkTransferRunning();
            if (seams.startWorker(RunUsbJob, &job))
                return true;
            usb.MarkTransferEnded();
            return false;
        },
        [&] { return usb.TransferEnded(); },
        [&] { return unsigned(usb.m_progress.load(std::memory_order_acquire)); },
        [&] { usb.RequestStop(); },
    };
    const auto started = std::chrono::steady_clock::now();
    const std::optional<int> stopCode = WatchUpdate(watch, progress);
    // nullopt comes only from a failed start, so no byte was sent.
    if (!stopCode) {
        Report("cannot start the transfer thread", "the system refused a new thread");
        return ExitCodeOf(UpdateStep::ThreadStart, FailureKind::System, 0);
    }
    const std::uint32_t sent = usb.End().accepted;
    // Success is judged by the accepted byte count alone, whatever the end cause.
    const bool ok = sent == image.Length();
    progress.EndPhase();
    if (ok) {
        if (!options.quiet)
            ConsoleLine(FinishedLine(image.Length(), std::chrono::steady_clock::now() - started, false));
        return kExitOk;
    }
    const FailureKind kind = FailureKindOf(usb.End().cause);
    if (kind == FailureKind::Stopped)
        ReportStopped(sent, image.Length(), "the printer has an incomplete image: run the update again");
    else
        ReportFailure(usb.End(), sent, image.Length(), boxes.Joined());
    // The exit code of the signal that stopped the update, if one did, is passed on; otherwise 0
    // is passed.
    return ExitCodeOf(UpdateStep::Write, kind, *stopCode);
}
