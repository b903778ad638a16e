// One printer's update on a thread of its own, on either route: the same
// session calls and checks as a single flash, ending in a record instead of
// lines on the console.
#include "Station.h"

#include "DeviceAccess.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "FailureExits.h"

#include "platform/RomMonitorError.h"
#include "samba/SambaUpdater.h"
#include "platform/Sha256.h"
#include "platform/StopSignals.h"
#include "samba/UpdateState.h"
#include "usb/UsbUpdater.h"

#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// Formats the current time in UTC as YYYY-MM-DDTHH:MM:SSZ, 20 characters, so the 32-byte buffer
// always holds it; gmtime_s and gmtime_r take their two arguments in opposite order.
std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Keeps what follows the last slash or backslash, so "fw/v2.bin" and "fw\\v2.bin" both give
// "v2.bin"; a path with neither comes back whole.
std::string FileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The worker runs on the printer's own thread: it is one already.
bool RunHere(WorkerProc proc, void* param)
{
    // The worker runs to its end before this returns, so StartUpdate returns only once the update
    // is over; true tells the caller the worker was started.
    proc(param);
    return true;
}

// The ROM-monitor route: a CSambaUpdater built from the seams' server, whose worker runs
// synchronously on this printer's thread through RunHere.
class SambaUpdate final : public PrinterUpdate {
public:
    SambaUpdate(const std::string& name, const std::string& path, const Image& image, const FlashOptions& options,
                const FlashSeams& seams)
        : PrinterUpdate("samba", name, path, image, options), m_samba(seams.sambaServer)
    {
        m_samba.SetWorkerStart(RunHere);
        m_samba.SetAppletDir(options.appletDir);
        m_samba.SetVerifyAfterWrite(options.verify);
    }

    StationPhase Phase() const override
    {
        // Only the Writing phase is refined from the updater's live counts: with verification at
        // 40 it shows Verifying, at 100 Finishing; any other stored phase is returned as it is.
        const StationPhase phase = m_phase.load(std::memory_order_acquire);
        if (phase != StationPhase::Writing)
            return phase;
        if (m_samba.Verifying())
            return m_samba.VerifyProgress() >= 100 ? StationPhase::Finishing : StationPhase::Verifying;
        return m_samba.Progress() >= 100 ? StationPhase::Finishing : StationPhase::Writing;
    }
    unsigned Percent() const override
    {
        // The percent follows whichever pass is running, so it starts again from the verify pass's
        // own count once verification begins.
        return m_samba.Verifying() ? m_samba.VerifyProgress() : m_samba.Progress();
    }

private:
    void StopRoute() override { m_samba.RequestStop(); }
    void Run() override
    {
        Update();
        // The port and server are released however Update returned, including its early failures.
        m_samba.ReleasePortAndServer();
    }
    void Update();
    std::optional<Refusal> Open();

    CSambaUpdater m_samba;
};

std::optional<Refusal> SambaUpdate::Open()
{
    const std::int32_t error = m_samba.OpenPath(m_record.path);
    // Success is judged by the port handle, not by the returned error. Without a handle the port
    // is probed, so a busy or forbidden port gets its own reason and exit code; any other state
    // reports the open's error text with kExitDeviceError.
    if (m_samba.PortHandle() != 0)
        return std::nullopt;
    const DeviceState state = ProbeSerialPort(m_record.path);
    if (state == DeviceState::Busy || state == DeviceState::NoAccess)
        return Refusal{"cannot open " + m_record.name, UnusableReason(state), ExitCodeOf(state)};
    return Refusal{"cannot open " + m_record.name, RomMonitorErrorText(error), kExitDeviceError};
}

void SambaUpdate::Update()
{
    if (std::optional<Refusal> refused = Open())
        return Fail(*refused);
    std::optional<Refusal> refused = RefuseSambaChip(m_samba, m_image, m_record.name);
    // The chip is recorded before the refusal is acted on, so the record of a refused chip still
    // names the chip that was found, whenever an index was found.
    if (m_samba.ChipIndex() >= 0)
        SetChip(ChipIdTable[m_samba.ChipIndex()].name, m_samba.ChipId());
    if (refused)
        return Fail(*refused);
    const ChipIdEntry& chip = ChipIdTable[m_samba.ChipIndex()];
    refused = RefuseSambaImage(m_image, chip, m_options.force);
    if (!refused)
        refused = RefuseAppletDir(m_options.appletDir, chip);
    if (refused)
        return Fail(*refused);
    // Each printer gets its own copy of the shared image, since SetFirmware takes ownership of the
    // buffer it is given.
    auto copy = std::make_unique<std::uint8_t[]>(m_image.Length());
    std::memcpy(copy.get(), m_image.data.get(), m_image.Length());
    m_samba.SetFirmware(std::move(copy), m_image.Length());
    // A stop asked before writing ends the update with the printer untouched; only after this
    // check does the phase become Writing.
    if (StopAsked())
        return Fail({"update stopped", "before it began; the printer is as it was", StopExit()});
    m_phase.store(StationPhase::Writing, std::memory_order_release);
    m_samba.StartUpdate();  // the worker runs here, to its end
    // The bytes written are recorded on success and on failure alike.
    m_record.bytesWritten = m_samba.BytesWritten();
    if (m_samba.WorkerState() == Succeeded) {
        m_record.verified = m_options.verify;
        return;
    }
    const UpdateFailure& failure = m_samba.Failure();
    // A stop is reported in its own words, because the printer is left in its ROM monitor; other
    // failures take their step and reason from DescribeSambaFailure.
    m_record.stopped = failure.kind == FailureKind::Stopped;
    const auto [what, why] = DescribeSambaFailure(failure, m_image.Length(), m_record.name);
    Fail({m_record.stopped ? "update stopped" : what,
          m_record.stopped ? "the printer stays in its ROM monitor: run the update again" : why,
          ExitCodeOf(failure.step, failure.kind, StopExit())});
}

// The USB route: a CUsbUpdater limited to this one device path and closed when the update object
// is destroyed.
class UsbUpdate final : public PrinterUpdate {
public:
    UsbUpdate(const std::string& path, const Image& image, const FlashOptions& options, const FlashSeams& seams)
        : PrinterUpdate("usb", ListedDeviceName(path), path, image, options), m_usb(seams.usbLayer)
    {
        m_usb.SetOnlyPath(path);
        m_record.usbSerial = UsbSerialOfPath(path);
    }
    ~UsbUpdate() override { m_usb.CloseDevice(); }

    StationPhase Phase() const override { return m_phase.load(std::memory_order_acquire); }
    // The percent is read straight from the updater's atomic progress counter, with no refinement
    // of the phase.
    unsigned Percent() const override { return m_usb.m_progress.load(std::memory_order_acquire); }

private:
    void StopRoute() override { m_usb.RequestStop(); }
    void Run() override;

    CUsbUpdater m_usb;
};

void UsbUpdate::Run()
{
    if (!m_usb.OpenDevice() || !m_usb.m_isUpdatable) {
        // When opening recorded no failure, the device is taken as gone, with kExitDeviceError;
        // otherwise the recorded error picks the reason and the exit code.
        const DeviceState state = m_usb.OpenFailure() ? StateOf(m_usb.OpenFailure()->error) : DeviceState::Missing;
        return Fail({"cannot open update device " + m_record.name,
                     state == DeviceState::Missing ? "it is no longer there" : UnusableReason(state),
                     state == DeviceState::Missing ? kExitDeviceError : ExitCodeOf(state)});
    }
    if (std::optional<Refusal> refused = RefuseUsbImage(m_image, m_options.force))
        return Fail(*refused);
    if (StopAsked())
        return Fail({"update stopped", "before it began; the printer is as it was", StopExit()});
    m_phase.store(StationPhase::Writing, std::memory_order_release);
    const std::uint32_t sent = m_usb.SendFirmware(m_image.data.get(), m_image.Length());
    m_record.bytesWritten = sent;
    // Only a complete transfer counts as success: 4096 of 65536 bytes sent gives "USB transfer
    // stopped after 4096 of 65536 bytes", with the end's cause as the reason.
    if (sent == m_image.Length())
        return;
    const FailureKind kind = FailureKindOf(m_usb.End().cause);
    m_record.stopped = kind == FailureKind::Stopped;
    Fail({m_record.stopped ? "update stopped" : "USB transfer stopped after " + std::to_string(sent) + " of " +
                                                    std::to_string(m_image.Length()) + " bytes",
          m_record.stopped ? "the printer has an incomplete image: run the update again" : UsbEndCause(m_usb.End()),
          ExitCodeOf(UpdateStep::Write, kind, StopExit())});
}

}  // namespace

const char* PhaseName(StationPhase phase)
{
    switch (phase) {
    case StationPhase::Opening: return "opening";
    case StationPhase::Writing: return "write";
    case StationPhase::Verifying: return "verify";
    case StationPhase::Finishing: return "finishing";
    case StationPhase::Done: return "done";
    case StationPhase::Failed: return "FAILED";
    }
    // Reached only for a value outside the six listed phases, which gets an empty name.
    return "";
}

PrinterUpdate::PrinterUpdate(std::string route, std::string name, std::string path, const Image& image,
                             const FlashOptions& options)
    : m_image(image), m_options(options)
{
    m_record.route = std::move(route);
    m_record.name = std::move(name);
    m_record.path = std::move(path);
    // Only the image's file name goes into the record, not its directory.
    m_record.imageFile = FileName(image.path);
    m_record.imageBytes = image.Length();
}

PrinterUpdate::~PrinterUpdate()
{
    // Destroying a std::thread that is still joinable terminates the program, so the destructor
    // waits for the update to end.
    if (m_thread.joinable())
        m_thread.join();
}

bool PrinterUpdate::Start()
{
    try {
        // The printer's thread never takes Ctrl-C or SIGTERM: the main loop does.
        const StopSignalsBlocked blocked;
        // The new thread inherits the blocked SIGINT and SIGTERM; the block ends with this scope,
        // which restores this thread's own mask.
        m_thread = std::thread([this] { Body(); });
        return true;
    } catch (const std::system_error&) {
        // Body never runs when the thread cannot be created, so the record is completed here: the
        // failure, the time and the finished flag.
        Fail({"cannot start the update thread", "the system refused a new thread",
              ExitCodeOf(UpdateStep::ThreadStart, FailureKind::System, 0)});
        m_record.utcTime = UtcNow();
        m_finished.store(true, std::memory_order_release);
        return false;
    }
}

void PrinterUpdate::Body()
{
    const auto started = std::chrono::steady_clock::now();
    Run();
    // Elapsed seconds come from the steady clock, so changes to the wall clock do not skew them.
    // An exit code of 0 here means Fail was never called, since Fail never stores 0.
    m_record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    m_record.utcTime = UtcNow();
    if (m_record.exitCode == 0)
        m_phase.store(StationPhase::Done, std::memory_order_release);
    // This is stored last, with release order, so a thread that sees it set through an acquire
    // load also sees the record filled in.
    m_finished.store(true, std::memory_order_release);
}

const UpdateRecord& PrinterUpdate::Join()
{
    // Join may be called after Start failed or a second time; join on a thread that is not
    // joinable would throw.
    if (m_thread.joinable())
        m_thread.join();
    return m_record;
}

std::string PrinterUpdate::Chip() const
{
    // The chip name is read under the mutex because the display reads it while the update's thread
    // may still be setting it.
    const std::lock_guard lock(m_chipMutex);
    return m_chip;
}

void PrinterUpdate::SetChip(const std::string& name, std::uint32_t id)
{
    {
        const std::lock_guard lock(m_chipMutex);
        m_chip = name;
    }
    m_record.chipName = name;
    m_record.chipId = id;
}

void PrinterUpdate::RequestStop(int signalExit)
{
    int none = 0;
    // Only a zero is replaced, so the exit code of the first stop request is kept; later calls
    // still pass the stop on to the route.
    m_stopExit.compare_exchange_strong(none, signalExit, std::memory_order_acq_rel);
    StopRoute();
}

void PrinterUpdate::Fail(const Refusal& refusal)
{
    m_record.step = refusal.what;
    m_record.reason = refusal.why;
    // A refusal without an exit code is recorded as kExitDeviceError, so a failed update never
    // ends with exit code 0.
    m_record.exitCode = refusal.exitCode != 0 ? refusal.exitCode : kExitDeviceError;
    m_phase.store(StationPhase::Failed, std::memory_order_release);
}

std::unique_ptr<PrinterUpdate> MakeSambaUpdate(const std::string& name, const std::string& path, const Image& image,
                                               const FlashOptions& options, const FlashSeams& seams)
{
    return std::make_unique<SambaUpdate>(name, path, image, options, seams);
}

std::unique_ptr<PrinterUpdate> MakeUsbUpdate(const std::string& path, const Image& image,
                                             const FlashOptions& options, const FlashSeams& seams)
{
    return std::make_unique<UsbUpdate>(path, image, options, seams);
}
