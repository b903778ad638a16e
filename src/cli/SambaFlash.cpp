// verdane-cli flash on the ROM-monitor route: one session opens the port
// (found by a scan or given with --port), identifies the chip and runs the
// dialog's worker, with progress on stdout and one line on stderr on failure.
#include "Console.h"
#include "DeviceAccess.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "FlashRoutes.h"
#include "ImageCheck.h"

#include "platform/RomMonitorError.h"
#include "samba/MonitorSession.h"
#include "samba/SambaUpdater.h"
#include "samba/UpdateState.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

std::string TooBig(std::uint32_t imageLength, std::uint32_t flashSize)
{
    return "the image of " + std::to_string(imageLength) + " bytes does not fit the " + std::to_string(flashSize) +
           "-byte flash";
}

}  // namespace

std::pair<std::string, std::string> DescribeSambaFailure(const UpdateFailure& f, std::uint32_t imageLength,
                                                         const std::string& port)
{
    const std::string what = f.text + " failed";
    if (f.step == UpdateStep::ThreadStart)
        return {what, "the system refused a new thread"};
    if (f.step == UpdateStep::SizeCheck && f.kind == FailureKind::Check)
        return {"cannot update the printer", TooBig(imageLength, f.flashSize)};
    if (f.serverError == kMonitorTimeout) {
        const MonitorTimeouts bounds;
        // After an applet run the answer may come an applet's run later.
        const auto bound = f.whileRunning ? bounds.reply + bounds.go : bounds.reply;
        return {what, "no answer from " + port + " within " + Seconds(bound)};
    }
    if (f.serverError != 0)
        return {what, std::string(RomMonitorErrorText(f.serverError)) + " (" + port + ")"};
    if (f.appletStatus != 0)
        return {what, "applet status " + std::to_string(f.appletStatus) +
                          (f.detail.empty() ? "" : " (" + f.detail + ")")};
    if (!f.detail.empty())
        return {what, f.detail};
    return {what, "no reason given"};
}

namespace {

// A port that is there but that we could not open: say why, not "no printer".
void NoteUnusablePort(const std::string& shown, const std::string& path, Attempt* attempt)
{
    const DeviceState state = path.empty() ? DeviceState::Missing : ProbeSerialPort(path);
    if (state == DeviceState::Busy || state == DeviceState::NoAccess) {
        *attempt = {"cannot open " + shown, UnusableReason(state), ExitCodeOf(state)};
    }
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
}

// Why the port given on the command line did not open as a ROM monitor.
void NoteGivenPort(const std::string& given, const std::string& path, std::int32_t error, Attempt* attempt)
{
    const std::string what = "cannot open " + given;
    if (error == kMonitorTimeout) {
        *attempt = {what, "no answer from a ROM monitor within " + Seconds(MonitorTimeouts{}.reply),
                    kExitDeviceError};
        return;
    }
    if (error != kMonitorNotOpen) {
        *attempt = {what, RomMonitorErrorText(error), kExitDeviceError};
        return;
    }
    const bool present = IsListedPort(given) || Exists(path);
    const DeviceState state = present ? ProbeSerialPort(path) : DeviceState::Missing;
    if (state == DeviceState::Missing)
        *attempt = {what, std::make_error_code(std::errc::no_such_file_or_directory).message(), kExitNoPrinter};
    else if (state == DeviceState::Busy || state == DeviceState::NoAccess)
        *attempt = {what, UnusableReason(state), ExitCodeOf(state)};
    else
        *attempt = {what, "it is not a serial port, or cannot be set up as one", kExitDeviceError};
}

// Opens the port given on the command line; false when it is not there (yet).
bool OpenGivenPort(CSambaUpdater& samba, const std::string& given, Attempt* attempt)
{
    const std::string path = SystemPathOfPort(given);
    const std::int32_t error = samba.OpenPath(path);
    if (samba.PortHandle() != 0)
        return true;
    NoteGivenPort(given, path, error, attempt);
    return false;
}

bool OpenFoundPort(CSambaUpdater& samba, Attempt* attempt)
{
    if (!samba.FindBootloaderPort())
        return false;
    if (samba.OpenPort())
        return true;
    const std::string name = ListedPortName(samba.PortName());
    *attempt = {"cannot open " + name, "it does not answer as a ROM monitor", 0};
    NoteUnusablePort(name, SystemPathOfPort(samba.PortName()), attempt);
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

int Refused(const std::optional<Refusal>& refusal)
{
    if (!refusal)
        return 0;
    Report(refusal->what, refusal->why);
    return refusal->exitCode;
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
    const auto started = std::chrono::steady_clock::now();
    const int stopCode = WatchUpdate(watch, progress.Current()).value_or(0);
    const bool ok = samba.WorkerState() == Succeeded;
    progress.Current().EndPhase();
    if (ok) {
        if (!options.quiet)
            ConsoleLine(FinishedLine(image.Length(), std::chrono::steady_clock::now() - started, options.verify));
        return kExitOk;
    }
    const UpdateFailure& failure = samba.Failure();
    if (failure.kind == FailureKind::Stopped) {
        ReportStopped(samba.BytesWritten(), image.Length(), "the printer stays in its ROM monitor: run the update again");
    } else {
        const auto [what, why] = DescribeSambaFailure(failure, image.Length(), port);
        Report(what, why);
    }
    return ExitCodeOf(failure.step, failure.kind, stopCode);
}

}  // namespace

std::optional<Refusal> RefuseSambaChip(CSambaUpdater& samba, const Image& image, const std::string& port)
{
    const int chip = samba.IdentifyChip();
    if (chip == kChipNotRecognised) {
        // A port that failed says nothing about the chip behind it.
        if (samba.IdentifyError() != 0)
            return Refusal{"reading the chip id on " + port + " failed", RomMonitorErrorText(samba.IdentifyError()),
                           kExitDeviceError};
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", samba.ChipId());
        return Refusal{"cannot update the chip on " + port,
                       std::string("its chip id ") + id + " is not one of a chip this tool knows", kExitDeviceError};
    }
    // An image that cannot fit is refused from its size, before it is read
    // or anything is sent.
    const std::uint32_t flashBytes = ChipIdTable[chip].flashBytes;
    if (image.Length() > flashBytes)
        return Refusal{"cannot use " + image.path, TooBig(image.Length(), flashBytes),
                       ExitCodeOf(UpdateStep::SizeCheck, FailureKind::Check, 0)};
    return std::nullopt;
}

// An image that is no firmware for this chip is refused before a byte is
// written: a HEX file or a wrong file would leave the printer unbootable.
std::optional<Refusal> RefuseSambaImage(const Image& image, const ChipIdEntry& chip, bool force)
{
    const std::optional<std::string> problem = VectorTableProblem({image.data.get(), image.Length()}, chip);
    if (!problem || force)
        return std::nullopt;
    const bool hexText = image.data[0] == ':';
    return Refusal{"cannot use " + image.path,
                   "no firmware image for the " + std::string(chip.name) + ": " + *problem +
                       (hexText ? "; it looks like an Intel HEX file, which goes to the USB route"
                                : "; it may be a HEX file meant for the USB route") +
                       " (--force writes it anyway)",
                   kExitBadImage};
}

// A folder given with --applets must hold the chip's applets: say so before
// the update starts, naming the folder and the file it lacks.
std::optional<Refusal> RefuseAppletDir(const std::string& dir, const ChipIdEntry& chip)
{
    if (dir.empty())
        return std::nullopt;
    const std::filesystem::path folder(std::u8string(dir.begin(), dir.end()));
    for (const char* file : {chip.applets.lowLevelInit, chip.applets.flash}) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder / file, error))
            return Refusal{"cannot use --applets " + dir,
                           std::string("it holds no applets for the ") + chip.name + " (" + file + " is missing)",
                           kExitDeviceError};
    }
    return std::nullopt;
}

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
    const std::string port = options.port.empty() ? ListedPortName(samba.PortName()) : options.port;
    if (const int refused = Refused(RefuseSambaChip(samba, image, port)); refused != 0) {
        samba.ReleasePortAndServer();
        return refused;
    }
    const ChipIdEntry& chip = ChipIdTable[samba.ChipIndex()];
    std::optional<int> refused = image.Load();
    if (!refused)
        if (const int bad = Refused(RefuseSambaImage(image, chip, options.force)); bad != 0)
            refused = bad;
    if (!refused)
        if (const int bad = Refused(RefuseAppletDir(options.appletDir, chip)); bad != 0)
            refused = bad;
    if (refused) {
        samba.ReleasePortAndServer();
        return refused;
    }
    if (!options.quiet)
        ConsoleLine("updating " + std::string(chip.name) + " on " + port + " with " +
                    std::to_string(image.Length()) + " bytes");
    return Update(samba, image, options, port);
}
