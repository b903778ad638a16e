// verdane-cli flash on the USB route: open the update device and stream the
// file to it on a worker, as the dialog does, naming the cause when it ends short.
#include "DeviceAccess.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "FlashRoutes.h"

#include "ConsoleText.h"
#include "MessageBox.h"
#include "UsbUpdater.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct UsbJob {
    CUsbUpdater* usb;
    const std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t sent = 0;
    std::atomic<bool> done{false};
};

unsigned RunUsbJob(void* param)
{
    auto* job = static_cast<UsbJob*>(param);
    job->sent = job->usb->SendFirmware(job->data, job->length);
    job->done.store(true, std::memory_order_release);
    return 0;
}

// The boxes the route shows during a transfer become part of the one line
// that reports its end, not lines of their own. Only the words: what the
// transfer's end means is decided from UsbTransferEnd.
class BoxCollector {
public:
    BoxCollector()
    {
        m_old = SetMessageBoxSink([this](const MessageBoxCall& call) {
            const std::lock_guard lock(m_mutex);
            m_texts.push_back(call.text);
            return 1;
        });
    }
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
    std::snprintf(text, sizeof text, "0x%02X", unsigned(byte));
    return text;
}

std::string Cause(const UsbTransferEnd& end)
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

std::string FailureLine(const UsbTransferEnd& end, std::uint32_t sent, std::uint32_t length, const std::string& boxes)
{
    std::string line = "USB transfer stopped after " + std::to_string(sent) + " of " + std::to_string(length) +
                       " bytes: " + Cause(end);
    if (!boxes.empty())
        line += " (" + boxes + ")";
    return line;
}

}  // namespace

std::optional<int> TryUsb(Image& image, const FlashOptions& options, const FlashSeams& seams, Attempt* attempt)
{
    CUsbUpdater usb(seams.usbLayer);
    usb.m_onlyPath = options.device;
    if (usb.OpenDevice() && !usb.m_isUpdatable && !options.device.empty()) {
        PrintText(stderr, "%s is not an update device (03EB:5730)\n", options.device.c_str());
        return kExitUsage;
    }
    if (!usb.OpenDevice() || !usb.m_isUpdatable) {
        if (usb.m_openFailure) {
            const DeviceState state = StateOf(usb.m_openFailure->error);
            attempt->problem = UnusableText(usb.m_openFailure->path, state);
            attempt->exitCode = ExitCodeOf(state);
        }
        return std::nullopt;
    }
    if (const std::optional<int> unreadable = image.Load())
        return unreadable;
    if (!options.quiet)
        PrintText(stdout, "updating the USB update device with %u bytes\n", image.Length());
    ProgressPrinter progress(ProgressPrinter::StyleFor(options.quiet, stdout), image.Length());
    UsbJob job{&usb, image.data.get(), image.Length()};
    usb.m_progress.store(0);
    BoxCollector boxes;
    const UpdateWatch watch{
        [&] { return seams.startWorker(RunUsbJob, &job); },
        [&] { return job.done.load(std::memory_order_acquire); },
        [&] { return unsigned(usb.m_progress.load(std::memory_order_acquire)); },
        [&] { usb.RequestStop(); },
    };
    const std::optional<int> stopCode = WatchUpdate(watch, progress);
    if (!stopCode) {
        PrintText(stderr, "cannot start the transfer thread\n");
        return ExitCodeOf(UpdateStep::ThreadStart, FailureKind::System, 0);
    }
    const bool ok = job.sent == image.Length();
    progress.Finish(ok);
    if (ok)
        return kExitOk;
    const FailureKind kind = FailureKindOf(usb.m_end.cause);
    if (kind == FailureKind::Stopped)
        PrintText(stderr, "%s\n",
                     StoppedLine(job.sent, image.Length(),
                                 "the printer has an incomplete image: run the update again")
                         .c_str());
    else
        PrintText(stderr, "%s\n", FailureLine(usb.m_end, job.sent, image.Length(), boxes.Joined()).c_str());
    return ExitCodeOf(UpdateStep::Write, kind, *stopCode);
}
