// verdane-cli flash on the ROM-monitor route: one session opens the port
// (found by a scan or given with --port), identifies the chip and runs the
// dialog's worker, with progress on stdout and one line on stderr on failure.
#include "DeviceAccess.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "FlashRoutes.h"

#include "ConsoleText.h"
#include "MonitorSession.h"
#include "RomMonitorError.h"
#include "SambaUpdater.h"
#include "UpdateState.h"

#include <cstdio>
#include <optional>

namespace {

std::string TooBig(std::uint32_t imageLength, std::uint32_t flashSize)
{
    return "image of " + std::to_string(imageLength) + " bytes does not fit the " + std::to_string(flashSize) +
           "-byte flash";
}

std::string Describe(const UpdateFailure& f, std::uint32_t imageLength, const std::string& port)
{
    if (f.step == UpdateStep::SizeCheck && f.kind == FailureKind::Check)
        return TooBig(imageLength, f.flashSize);
    if (f.serverError == kMonitorTimeout) {
        const MonitorTimeouts bounds;
        // After an applet run the answer may come an applet's run later.
        const auto bound = f.whileRunning ? bounds.reply + bounds.go : bounds.reply;
        return f.text + " failed: no answer from " + port + " within " + Seconds(bound);
    }
    if (f.serverError != 0)
        return f.text + " failed: " + RomMonitorErrorText(f.serverError) + " (" + port + ")";
    if (f.appletStatus != 0)
        return f.text + " failed: applet status " + std::to_string(f.appletStatus);
    if (!f.detail.empty())
        return f.text + " failed: " + f.detail;
    return f.text + " failed";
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
    // The name list prints stands for its port; anything else is a path.
    const std::string systemPath = SystemPathOfPortName(path);
    const std::int32_t error = samba.OpenPath(systemPath.empty() ? path : systemPath);
    if (samba.PortHandle() != 0)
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
    if (samba.OpenPort())
        return true;
    const std::string name = samba.PortName();
    attempt->problem = name + " does not answer as a ROM monitor";
    NoteUnusablePort(name, SystemPathOfPortName(name), attempt);
    return false;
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
        if (!m_verify && m_samba.Verifying()) {
            m_write.Update(m_samba.Progress());
            m_write.EndPhase();
            m_verify.emplace(m_style, m_length, stdout, "verify");
        }
        if (m_verify)
            m_verify->Update(m_samba.VerifyProgress());
        else
            m_write.Update(m_samba.Progress());
    }
    ProgressPrinter& Current() { return m_verify ? *m_verify : m_write; }

private:
    const CSambaUpdater& m_samba;
    ProgressPrinter::Style m_style;
    std::uint32_t m_length;
    ProgressPrinter m_write;
    std::optional<ProgressPrinter> m_verify;
};

// Why the chip cannot be updated, as one line; 0 when it can.
int RefuseChip(CSambaUpdater& samba, const Image& image, const std::string& port)
{
    const int chip = samba.IdentifyChip();
    if (chip == kChipNotRecognised) {
        // A port that failed says nothing about the chip behind it.
        if (samba.IdentifyError() != 0)
            PrintText(stderr, "reading the chip id on %s failed: %s\n", port.c_str(),
                         RomMonitorErrorText(samba.IdentifyError()));
        else
            PrintText(stderr, "the chip on %s is not one this tool can update\n", port.c_str());
        return kExitDeviceError;
    }
    // An image that cannot fit is refused from its size, before it is read
    // or anything is sent.
    const std::uint32_t flashBytes = ChipIdTable[chip].flashBytes;
    if (image.Length() > flashBytes) {
        PrintText(stderr, "%s\n", TooBig(image.Length(), flashBytes).c_str());
        return ExitCodeOf(UpdateStep::SizeCheck, FailureKind::Check, 0);
    }
    return 0;
}

// Runs the update on the open, identified port; the exit code.
int Update(CSambaUpdater& samba, Image& image, const FlashOptions& options, const std::string& port)
{
    samba.SetFirmware(std::move(image.data), image.Length());
    samba.SetVerifyAfterWrite(options.verify);
    SambaProgress progress(samba, ProgressPrinter::StyleFor(options.quiet, stdout), image.Length());
    const UpdateWatch watch{
        [&] { samba.StartUpdate(); return true; },
        [&] { return samba.WorkerState() != Updating; },
        [&] { return unsigned(samba.Progress()); },
        [&] { samba.RequestStop(); },
        [&] { progress.Show(); },
    };
    const int stopCode = WatchUpdate(watch, progress.Current()).value_or(0);
    const bool ok = samba.WorkerState() == Succeeded;
    progress.Current().Finish(ok);
    if (ok)
        return kExitOk;
    const UpdateFailure& failure = samba.Failure();
    if (failure.kind == FailureKind::Stopped)
        PrintText(stderr, "%s\n",
                     StoppedLine(samba.BytesWritten(), image.Length(),
                                 "the printer stays in its ROM monitor: run the update again")
                         .c_str());
    else
        PrintText(stderr, "%s\n", Describe(failure, image.Length(), port).c_str());
    return ExitCodeOf(failure.step, failure.kind, stopCode);
}

}  // namespace

std::optional<int> TrySamba(Image& image, const FlashOptions& options, const FlashSeams& seams, Attempt* attempt)
{
    CSambaUpdater samba(seams.sambaServer);
    samba.SetWorkerStart(seams.startWorker);
    samba.SetAppletDir(options.appletDir);
    const bool opened = options.port.empty() ? OpenFoundPort(samba, attempt) : OpenGivenPort(samba, options.port, attempt);
    if (!opened) {
        samba.ReleasePortAndServer();
        return std::nullopt;
    }
    const std::string port = options.port.empty() ? samba.PortName() : options.port;
    if (const int refused = RefuseChip(samba, image, port); refused != 0) {
        samba.ReleasePortAndServer();
        return refused;
    }
    if (const std::optional<int> unreadable = image.Load()) {
        samba.ReleasePortAndServer();
        return unreadable;
    }
    if (!options.quiet)
        PrintText(stdout, "updating %s on %s with %u bytes\n", ChipIdTable[samba.ChipIndex()].name, port.c_str(),
                    image.Length());
    return Update(samba, image, options, port);
}
