// The ROM-monitor route's update of one printer: the port opened by its path,
// the chip identified, the image and applets checked, the worker run, and
// every failure in the command line's words.
#include "DeviceAccess.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "ImageCheck.h"
#include "PrinterUpdate.h"

#include "platform/RomMonitorError.h"
#include "samba/MonitorSession.h"
#include "samba/SambaUpdater.h"
#include "samba/UpdateState.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::string TooBig(std::uint32_t imageLength, std::uint32_t flashSize)
{
    return "the image of " + std::to_string(imageLength) + " bytes does not fit the " + std::to_string(flashSize) +
           "-byte flash";
}

// What the worker does for the command line's options.
SambaJob JobOf(const FlashOptions& options)
{
    if (options.verifyOnly)
        return SambaJob::Verify;
    return options.dryRun ? SambaJob::DryRun : SambaJob::Update;
}

// A verify that found the flash different: exit 1, as cmp does, with the
// first differing offset when the read-back found it.
Refusal FlashDiffers(const UpdateFailure& f, const std::string& file)
{
    std::string why = f.firstDifference ? "first at offset " + std::to_string(*f.firstDifference) : "";
    if (!f.detail.empty())
        why += why.empty() ? f.detail : " (" + f.detail + ")";
    return {"the flash differs from " + file, why, kExitDifferent};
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

std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
}

}  // namespace

// Why the port did not open as a ROM monitor, named as the user knows it.
Refusal PortRefusal(const std::string& name, const std::string& path, std::int32_t error)
{
    const std::string what = "cannot open " + name;
    if (error == kMonitorTimeout)
        return {what,
                "no answer from a ROM monitor in " + std::to_string(kHandshakeAttempts) + " tries of " +
                    Seconds(MonitorTimeouts{}.reply) + " each",
                kExitDeviceError};
    if (error != kMonitorNotOpen)
        return {what, RomMonitorErrorText(error), kExitDeviceError};
    const bool present = IsListedPort(name) || Exists(path);
    const DeviceState state = present ? ProbeSerialPort(path) : DeviceState::Missing;
    if (state == DeviceState::Missing)
        return {what, std::make_error_code(std::errc::no_such_file_or_directory).message(), kExitNoPrinter};
    if (state == DeviceState::Busy || state == DeviceState::NoAccess)
        return {what, UnusableReason(state), ExitCodeOf(state)};
    return {what, "it is not a serial port, or cannot be set up as one", kExitDeviceError};
}

namespace {

class SambaUpdate final : public PrinterUpdate {
public:
    SambaUpdate(const std::string& name, const std::string& path, Image& image, const FlashOptions& options,
                const FlashSeams& seams)
        : PrinterUpdate(Route::Samba, name, path, image, options), m_samba(seams.sambaServer)
    {
        // The command line's text is UTF-8 on every system.
        m_samba.SetAppletDir(std::filesystem::path(std::u8string(options.appletDir.begin(), options.appletDir.end())));
        m_samba.SetVerifyAfterWrite(options.verify);
        m_samba.SetJob(JobOf(options));
        m_samba.SetResetAfterUpdate(options.reset);
    }
    // The worker's end lets the port go; a printer refused before it ran is let go here.
    ~SambaUpdate() override
    {
        Join();
        m_samba.ReleasePortAndServer();
    }

    std::optional<Refusal> Open() override;
    std::optional<Refusal> Check() override;
    bool TransferEnded() const override { return m_samba.WorkerState() != Updating; }
    void Finish() override;
    std::string Target() const override { return Chip() + " on " + m_record.name; }

    StationPhase Phase() const override
    {
        const StationPhase phase = m_phase.load(std::memory_order_acquire);
        if (phase != StationPhase::Writing)
            return phase;
        if (m_samba.Verifying())
            return m_samba.VerifyProgress() >= 100 ? StationPhase::Finishing : StationPhase::Verifying;
        return m_samba.Progress() >= 100 ? StationPhase::Finishing : StationPhase::Writing;
    }
    UpdateProgress Progress() const override
    {
        UpdateProgress progress{m_samba.Progress(), std::nullopt};
        if (m_samba.Verifying())
            progress.verify = m_samba.VerifyProgress();
        return progress;
    }

private:
    bool StartRoute(WorkerStart start) override
    {
        m_samba.SetWorkerStart(start);
        m_samba.StartUpdate();  // a thread that did not start is the worker's failure
        return true;
    }
    void StopRoute() override { m_samba.RequestStop(); }

    CSambaUpdater m_samba;
};

std::optional<Refusal> SambaUpdate::Open()
{
    const std::int32_t error = m_samba.OpenPath(m_record.path);
    if (m_samba.PortHandle() != 0)
        return std::nullopt;
    Refusal refusal = PortRefusal(m_record.name, m_record.path, error);
    // A port that went away while it was being opened was unplugged.
    refusal.gone = refusal.exitCode == kExitNoPrinter || !Exists(m_record.path);
    return refusal;
}

std::optional<Refusal> SambaUpdate::Check()
{
    std::optional<Refusal> refused = RefuseSambaChip(m_samba, m_image, m_record.name);
    if (m_samba.ChipIndex() >= 0)
        SetChip(ChipIdTable[m_samba.ChipIndex()].name, m_samba.ChipId());
    if (refused)
        return refused;
    // Read only now: an image that cannot fit was refused from its size.
    if (std::optional<Refusal> unreadable = LoadImage())
        return unreadable;
    // The image is shared by every printer of a station: each worker gets its own copy.
    auto copy = std::make_unique<std::uint8_t[]>(m_image.Length());
    std::memcpy(copy.get(), m_image.data.get(), m_image.Length());
    m_samba.SetFirmware(std::move(copy), m_image.Length());
    m_samba.SetForceImage(m_options.force);
    // Any file may be compared with the flash; only one to be written must start.
    if (!m_options.verifyOnly)
        refused = RefuseSambaImage(m_samba, m_image.path, m_options.force);
    if (!refused)
        refused = RefuseMissingApplets(m_samba, m_options.appletDir);
    return refused;
}

void SambaUpdate::Finish()
{
    m_record.bytesWritten = m_samba.BytesWritten();
    m_record.chipUniqueId = m_samba.UniqueId();
    if (m_samba.WorkerState() == Succeeded) {
        m_record.verified = !m_options.dryRun && (m_options.verify || m_options.verifyOnly);
        m_record.bootBitLeftClear = m_samba.BootBitLeftClear();
        m_record.chipReset = m_samba.ChipWasReset();
        return;
    }
    const UpdateFailure& failure = m_samba.Failure();
    if (failure.kind == FailureKind::Stopped && (m_options.verifyOnly || m_options.dryRun))
        return Stopped(0, "nothing was written");
    if (failure.kind == FailureKind::Stopped)
        return Stopped(m_record.bytesWritten, "the printer stays in its ROM monitor: run the update again");
    if (m_options.verifyOnly && failure.step == UpdateStep::Verify && failure.kind == FailureKind::Check)
        return Fail(FlashDiffers(failure, m_image.path));
    const auto [what, why] = DescribeSambaFailure(failure, m_image.Length(), m_record.name);
    Fail({what, why, ExitCodeOf(failure.step, failure.kind, StopExit())});
}

}  // namespace

std::optional<Refusal> RefuseUnknownChip(CSambaUpdater& samba, const std::string& port, const std::string& verb)
{
    if (samba.IdentifyChip() != kChipNotRecognised)
        return std::nullopt;
    // A port that failed says nothing about the chip behind it.
    if (samba.IdentifyError() != 0)
        return Refusal{"reading the chip id on " + port + " failed", RomMonitorErrorText(samba.IdentifyError()),
                       kExitDeviceError};
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", samba.ChipId());
    return Refusal{"cannot " + verb + " the chip on " + port,
                   std::string("its chip id ") + id + " is not one of a chip this tool knows", kExitDeviceError};
}

std::optional<Refusal> RefuseSambaChip(CSambaUpdater& samba, const Image& image, const std::string& port)
{
    if (std::optional<Refusal> unknown = RefuseUnknownChip(samba, port, "update"))
        return unknown;
    const int chip = samba.ChipIndex();
    // An image that cannot fit is refused from its size, before it is read
    // or anything is sent.
    const std::uint32_t flashBytes = ChipIdTable[chip].flashBytes;
    if (image.Length() > flashBytes)
        return Refusal{"cannot use " + image.path, TooBig(image.Length(), flashBytes),
                       ExitCodeOf(UpdateStep::SizeCheck, FailureKind::Check, 0)};
    return std::nullopt;
}

// An image that cannot start on this chip is refused before a byte is
// written, by the route's own check: a HEX file or a wrong file would leave
// the printer unbootable. A file that looks like Intel HEX is named so, with
// the route it goes to; no other file is.
std::optional<Refusal> RefuseSambaImage(const CSambaUpdater& samba, const std::string& path, bool force)
{
    const std::optional<std::string> problem = samba.FirmwareProblem();
    if (!problem || force)
        return std::nullopt;
    const bool hexText = LooksLikeIntelHex({samba.Firmware(), samba.FirmwareLength()});
    return Refusal{"cannot use " + path,
                   "no firmware image for the " + std::string(ChipIdTable[samba.ChipIndex()].name) + ": " + *problem +
                       (hexText ? "; it looks like an Intel HEX file, which goes to the USB route" : "") +
                       " (--force writes it anyway)",
                   kExitBadImage};
}

// The applets must be where the update looks for them: say so before it
// starts, naming the file missing and where it was looked for. Without them
// this tool is incomplete; the printer is not at fault.
std::optional<Refusal> RefuseMissingApplets(const CSambaUpdater& samba, const std::string& dir)
{
    const std::optional<MissingAppletFile> missing = samba.MissingApplet();
    if (!missing)
        return std::nullopt;
    const std::string chip = ChipIdTable[samba.ChipIndex()].name;
    const std::string file = Utf8(missing->file);
    if (!dir.empty())
        return Refusal{"cannot use --applets " + dir,
                       "it holds no applets for the " + chip + " (" + file + " is missing)", kExitDeviceError};
    std::string folders;
    for (const std::filesystem::path& folder : samba.AppletSearchFolders())
        folders += (folders.empty() ? "" : ", ") + Utf8(folder);
    return Refusal{"cannot find the applets for the " + chip,
                   file + " is missing; looked in " + folders + " (--applets DIR names a folder holding " +
                       Utf8(std::filesystem::path("tcl_lib/").make_preferred()) + ")",
                   kExitDeviceError};
}

std::unique_ptr<PrinterUpdate> MakeSambaUpdate(const std::string& name, const std::string& path, Image& image,
                                               const FlashOptions& options, const FlashSeams& seams)
{
    return std::make_unique<SambaUpdate>(name, path, image, options, seams);
}
