// verdane-cli flash: waits for a printer on either route and updates it the
// way the dialog's workers do, with progress on stdout and one line on stderr
// when it fails.
#include "Commands.h"
#include "ExitCodes.h"
#include "Progress.h"

#include "Deadline.h"
#include "FirmwareFile.h"
#include "RomMonitorError.h"
#include "RomMonitorServer.h"
#include "SambaUpdater.h"
#include "UpdateState.h"
#include "UsbUpdater.h"
#include "WorkerThread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

struct Image {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t length = 0;
};

// What the last look for a printer found that is worth telling.
struct Attempt {
    std::string problem;
};

std::string Seconds(std::chrono::milliseconds ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", double(ms.count()) / 1000.0);
    return text;
}

std::string Describe(const UpdateFailure& f, std::uint32_t imageLength, const std::string& port)
{
    if (f.step == "size check" && f.serverError == 0)
        return "image of " + std::to_string(imageLength) + " bytes does not fit the " + std::to_string(f.flashSize) +
               "-byte flash";
    if (f.serverError == kMonitorTimeout) {
        const MonitorTimeouts bounds;
        // After an applet run the answer may come an applet's run later.
        const auto bound = f.whileRunning ? bounds.reply + bounds.go : bounds.reply;
        return f.step + " failed: no answer from " + port + " within " + Seconds(bound);
    }
    if (f.serverError != 0)
        return f.step + " failed: " + RomMonitorErrorText(f.serverError) + " (" + port + ")";
    if (f.appletStatus != 0)
        return f.step + " failed: applet status " + std::to_string(f.appletStatus);
    if (!f.detail.empty())
        return f.step + " failed: " + f.detail;
    return f.step + " failed";
}

// Opens the port given on the command line; false when it is not there (yet).
bool OpenGivenPort(CSambaUpdater& samba, const std::string& path, Attempt* attempt)
{
    std::shared_ptr<RomMonitorServer> server = CreateRomMonitorServer();
    SambaServerFactory old = SetSambaServerFactory([server](int&) { return server; });
    samba.ConnectServer();
    SetSambaServerFactory(old);
    const std::int32_t error = server->OpenPath(path, &samba.m_portHandle);
    if (samba.m_portHandle != 0)
        return true;
    if (error == kMonitorTimeout)
        attempt->problem = "no answer from " + path + " within " + Seconds(MonitorTimeouts{}.reply);
    else if (error != kMonitorNotOpen)
        attempt->problem = path + ": " + RomMonitorErrorText(error);
    return false;
}

bool OpenFoundPort(CSambaUpdater& samba, Attempt* attempt)
{
    if (!samba.FindBootloaderPort())
        return false;
    samba.m_server->SbOpen(reinterpret_cast<const std::uint8_t*>(samba.m_portName.get()), &samba.m_portHandle);
    if (samba.m_portHandle == 0)
        attempt->problem = std::string(samba.m_portName.get()) + " does not answer as a ROM monitor";
    return samba.m_portHandle != 0;
}

// Runs the worker with the write's progress, then the read-back's as a phase
// of its own; true when the update succeeded.
bool RunSambaWorker(CSambaUpdater& samba, ProgressPrinter::Style style, std::uint32_t length)
{
    ProgressPrinter write(style, length);
    std::optional<ProgressPrinter> verify;  // made when the read-back starts, so its rate is its own
    samba.StartUpdate();
    auto show = [&] {
        if (!verify && samba.m_verifying.load(std::memory_order_acquire)) {
            write.Update(samba.m_progress.load(std::memory_order_acquire));
            write.EndPhase();
            verify.emplace(style, length, stdout, "verify");
        }
        if (verify)
            verify->Update(samba.m_verifyProgress.load(std::memory_order_acquire));
        else
            write.Update(samba.m_progress.load(std::memory_order_acquire));
    };
    while (samba.m_workerState.load(std::memory_order_acquire) == Updating) {
        show();
        std::this_thread::sleep_for(kProgressInterval);
    }
    const bool ok = samba.m_workerState.load(std::memory_order_acquire) == Succeeded;
    show();
    (verify ? *verify : write).Finish(ok);
    return ok;
}

std::optional<int> TrySamba(Image& image, const FlashOptions& options, Attempt* attempt)
{
    CSambaUpdater samba;
    samba.m_appletDir = options.appletDir;
    const bool opened = options.port.empty() ? OpenFoundPort(samba, attempt) : OpenGivenPort(samba, options.port, attempt);
    if (!opened) {
        samba.ReleasePortAndServer();
        return std::nullopt;
    }
    const std::string port = options.port.empty() ? samba.m_portName.get() : options.port;
    const int chip = samba.IdentifyChip();
    if (chip < 0) {
        samba.ReleasePortAndServer();
        // A port that failed says nothing about the chip behind it.
        if (samba.m_identifyError != 0)
            std::fprintf(stderr, "reading the chip id on %s failed: %s\n", port.c_str(),
                         RomMonitorErrorText(samba.m_identifyError));
        else
            std::fprintf(stderr, "the chip on %s is not one this tool can update\n", port.c_str());
        return kExitDeviceError;
    }
    if (!options.quiet)
        std::printf("updating %s on %s with %u bytes\n", ChipIdTable[chip].name, port.c_str(), image.length);

    samba.m_firmware = std::move(image.data);
    samba.m_firmwareLength = image.length;
    samba.m_verifyAfterWrite = options.verify;
    const bool ok = RunSambaWorker(samba, ProgressPrinter::StyleFor(options.quiet, stdout), image.length);
    if (ok)
        return kExitOk;
    std::fprintf(stderr, "%s\n", Describe(samba.m_failure, image.length, port).c_str());
    const bool tooBig = samba.m_failure.step == "size check" && samba.m_failure.serverError == 0;
    return tooBig ? kExitBadImage : kExitDeviceError;
}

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

std::optional<int> TryUsb(Image& image, const FlashOptions& options)
{
    CUsbUpdater usb;
    if (!usb.OpenDevice() || !usb.m_isUpdatable)
        return std::nullopt;
    if (!options.quiet)
        std::printf("updating the USB update device with %u bytes\n", image.length);
    ProgressPrinter progress(ProgressPrinter::StyleFor(options.quiet, stdout), image.length);
    UsbJob job{&usb, image.data.get(), image.length};
    usb.m_progress.store(0);
    if (!AfxBeginThread(RunUsbJob, &job)) {
        std::fprintf(stderr, "cannot start the transfer thread\n");
        return kExitSoftware;
    }
    while (!job.done.load(std::memory_order_acquire)) {
        progress.Update(usb.m_progress.load(std::memory_order_acquire));
        std::this_thread::sleep_for(kProgressInterval);
    }
    const bool ok = job.sent == image.length;
    progress.Update(usb.m_progress.load(std::memory_order_acquire));
    progress.Finish(ok);
    if (ok)
        return kExitOk;
    std::fprintf(stderr, "USB transfer stopped after %u of %u bytes\n", job.sent, image.length);
    return kExitDeviceError;
}

}  // namespace

int RunFlash(const FlashOptions& options)
{
    Image image;
    FirmwareFile file;
    int error = file.Open(options.file);
    if (error == 0)
        error = file.ReadAll(&image.data);
    if (error != 0) {
        std::fprintf(stderr, "cannot use %s: %s\n", options.file.c_str(), std::strerror(error));
        return kExitNoFile;
    }
    image.length = file.Length();
    // An empty file would only set the boot bit, or send nothing at all: on a
    // production line that is a wrong file, not an update.
    if (image.length == 0) {
        std::fprintf(stderr, "cannot use %s: the file is empty\n", options.file.c_str());
        return kExitNoFile;
    }

    const Deadline wait(std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000)));
    Attempt attempt;
    for (;;) {
        attempt = {};
        std::optional<int> result;
        if (options.route != "usb")
            result = TrySamba(image, options, &attempt);
        if (!result && options.route != "samba" && options.port.empty())
            result = TryUsb(image, options);
        if (result)
            return *result;
        if (wait.Expired())
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!attempt.problem.empty()) {
        std::fprintf(stderr, "%s\n", attempt.problem.c_str());
        return kExitDeviceError;
    }
    const std::string within =
        options.waitSeconds > 0
            ? " within " + Seconds(std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000)))
            : "";
    std::fprintf(stderr, "no printer in update mode found%s\n", within.c_str());
    return kExitNoPrinter;
}
