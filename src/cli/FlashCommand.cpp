// verdane-cli flash: waits for a printer on either route and updates it the
// way the dialog's workers do, with progress on stdout and one line on stderr
// when it fails.
#include "DeviceAccess.h"
#include "ExitCodes.h"
#include "FlashRoutes.h"

#include "Deadline.h"
#include "RomMonitorError.h"
#include "RomMonitorServer.h"
#include "SambaUpdater.h"
#include "UpdateState.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

// The flash of each chip, by chip index: an image that cannot fit is refused
// from its size, before it is read or anything is sent.
constexpr std::uint32_t kChipFlashBytes[6] = {128 * 1024, 256 * 1024, 512 * 1024,
                                              128 * 1024, 256 * 1024, 512 * 1024};

std::string Seconds(std::chrono::milliseconds ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", double(ms.count()) / 1000.0);
    return text;
}

std::string TooBig(std::uint32_t imageLength, std::uint32_t flashSize)
{
    return "image of " + std::to_string(imageLength) + " bytes does not fit the " + std::to_string(flashSize) +
           "-byte flash";
}

std::string Describe(const UpdateFailure& f, std::uint32_t imageLength, const std::string& port)
{
    if (f.step == "size check" && f.serverError == 0)
        return TooBig(imageLength, f.flashSize);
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

// A port that is there but that we could not open: say why, not "no printer".
void NoteUnusablePort(const std::string& shown, const std::string& path, Attempt* attempt)
{
    const DeviceState state = path.empty() ? DeviceState::Missing : ProbeSerialPort(path);
    if (state == DeviceState::Busy || state == DeviceState::NoAccess) {
        attempt->problem = UnusableText(shown, state);
        attempt->exitCode = ExitCodeOf(state);
    }
}

// Opens the port given on the command line; false when it is not there (yet).
bool OpenGivenPort(CSambaUpdater& samba, const std::string& path, Attempt* attempt)
{
    std::shared_ptr<RomMonitorServer> server = CreateRomMonitorServer();
    SambaServerFactory old = SetSambaServerFactory([server](int&) { return server; });
    samba.ConnectServer();
    SetSambaServerFactory(old);
    // The name list prints stands for its port; anything else is a path.
    const std::string systemPath = SystemPathOfPortName(path);
    const std::int32_t error = server->OpenPath(systemPath.empty() ? path : systemPath, &samba.m_portHandle);
    if (samba.m_portHandle != 0)
        return true;
    if (error == kMonitorTimeout)
        attempt->problem = "no answer from " + path + " within " + Seconds(MonitorTimeouts{}.reply);
    else if (error != kMonitorNotOpen)
        attempt->problem = path + ": " + RomMonitorErrorText(error);
    else
        NoteUnusablePort(path, systemPath.empty() ? path : systemPath, attempt);
    return false;
}

bool OpenFoundPort(CSambaUpdater& samba, Attempt* attempt)
{
    if (!samba.FindBootloaderPort())
        return false;
    samba.m_server->SbOpen(reinterpret_cast<const std::uint8_t*>(samba.m_portName.get()), &samba.m_portHandle);
    if (samba.m_portHandle == 0) {
        const std::string name = samba.m_portName.get();
        attempt->problem = name + " does not answer as a ROM monitor";
        NoteUnusablePort(name, SystemPathOfPortName(name), attempt);
    }
    return samba.m_portHandle != 0;
}

// The write's progress, then the read-back's as a phase of its own (made
// when the read-back starts, so that its rate is its own).
class SambaProgress {
public:
    SambaProgress(const CSambaUpdater& samba, ProgressPrinter::Style style, std::uint32_t length)
        : m_samba(samba), m_style(style), m_length(length), m_write(style, length)
    {
    }
    void Show()
    {
        if (!m_verify && m_samba.m_verifying.load(std::memory_order_acquire)) {
            m_write.Update(m_samba.m_progress.load(std::memory_order_acquire));
            m_write.EndPhase();
            m_verify.emplace(m_style, m_length, stdout, "verify");
        }
        if (m_verify)
            m_verify->Update(m_samba.m_verifyProgress.load(std::memory_order_acquire));
        else
            m_write.Update(m_samba.m_progress.load(std::memory_order_acquire));
    }
    ProgressPrinter& Current() { return m_verify ? *m_verify : m_write; }

private:
    const CSambaUpdater& m_samba;
    ProgressPrinter::Style m_style;
    std::uint32_t m_length;
    ProgressPrinter m_write;
    std::optional<ProgressPrinter> m_verify;
};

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
    if (image.Length() > kChipFlashBytes[chip]) {
        samba.ReleasePortAndServer();
        std::fprintf(stderr, "%s\n", TooBig(image.Length(), kChipFlashBytes[chip]).c_str());
        return kExitBadImage;
    }
    if (const std::optional<int> unreadable = image.Load()) {
        samba.ReleasePortAndServer();
        return unreadable;
    }
    if (!options.quiet)
        std::printf("updating %s on %s with %u bytes\n", ChipIdTable[chip].name, port.c_str(), image.Length());

    samba.m_firmware = std::move(image.data);
    samba.m_firmwareLength = image.Length();
    samba.m_verifyAfterWrite = options.verify;
    SambaProgress progress(samba, ProgressPrinter::StyleFor(options.quiet, stdout), image.Length());
    const UpdateWatch watch{
        [&] { samba.StartUpdate(); return true; },
        [&] { return samba.m_workerState.load(std::memory_order_acquire) != Updating; },
        [&] { return unsigned(samba.m_progress.load(std::memory_order_acquire)); },
        [&] { samba.RequestStop(); },
        [&] { progress.Show(); },
    };
    const int stopCode = WatchUpdate(watch, progress.Current()).value_or(0);
    const bool ok = samba.m_workerState.load(std::memory_order_acquire) == Succeeded;
    progress.Current().Finish(ok);
    if (ok)
        return kExitOk;
    if (samba.m_failure.stopped) {
        std::fprintf(stderr, "%s\n",
                     StoppedLine(samba.m_bytesWritten.load(), image.Length(),
                                 "the printer stays in its ROM monitor: run the update again")
                         .c_str());
        return stopCode;
    }
    std::fprintf(stderr, "%s\n", Describe(samba.m_failure, image.Length(), port).c_str());
    const bool tooBig = samba.m_failure.step == "size check" && samba.m_failure.serverError == 0;
    return tooBig ? kExitBadImage : kExitDeviceError;
}

}  // namespace

std::optional<int> Image::Load()
{
    const int error = file.ReadAll(&data);
    if (error == 0)
        return std::nullopt;
    std::fprintf(stderr, "cannot use %s: %s\n", path.c_str(), std::strerror(error));
    return kExitNoFile;
}

int RunFlash(const FlashOptions& options)
{
    Image image;
    image.path = options.file;
    if (const int error = image.file.Open(options.file); error != 0) {
        std::fprintf(stderr, "cannot use %s: %s\n", options.file.c_str(), std::strerror(error));
        return kExitNoFile;
    }
    // An empty file would only set the boot bit, or send nothing at all: on a
    // production line that is a wrong file, not an update.
    if (image.Length() == 0) {
        std::fprintf(stderr, "cannot use %s: the file is empty\n", options.file.c_str());
        return kExitNoFile;
    }

    // One USB context for every look, however long --wait lasts.
    std::shared_ptr<UsbDeviceLayer> usbLayer;
    const Deadline wait(std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000)));
    Attempt attempt;
    for (;;) {
        attempt = {};
        std::optional<int> result;
        if (options.route != "usb" && options.device.empty())
            result = TrySamba(image, options, &attempt);
        if (!result && options.route != "samba" && options.port.empty()) {
            if (!usbLayer)
                usbLayer = CreateSystemUsbLayer();
            result = TryUsb(image, options, usbLayer, &attempt);
        }
        if (result)
            return *result;
        if (wait.Expired())
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!attempt.problem.empty()) {
        std::fprintf(stderr, "%s\n", attempt.problem.c_str());
        return attempt.exitCode != 0 ? attempt.exitCode : kExitDeviceError;
    }
    const std::string within =
        options.waitSeconds > 0
            ? " within " + Seconds(std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000)))
            : "";
    const std::string which = options.device.empty() ? "no printer in update mode" : "no update device " + options.device;
    std::fprintf(stderr, "%s found%s\n", which.c_str(), within.c_str());
    return kExitNoPrinter;
}
