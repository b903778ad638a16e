// What every printer's update shares, whichever route: the steps in their
// order, the record, the stop request and the update's own thread.
#include "PrinterUpdate.h"

#include "ExitCodes.h"
#include "FailureExits.h"

#include "platform/StopSignals.h"
#include "platform/Trace.h"

#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

// The path as given, made absolute (the record outlives the working folder);
// a backslash on Linux is part of a name, not a separator.
std::string AbsolutePath(const std::string& path)
{
    // When the path cannot be made absolute, the path is returned exactly as given.
    std::error_code error;
    // Building the path from a u8string reads the bytes as UTF-8 rather than in the narrow native
    // encoding.
    const std::filesystem::path given(std::u8string(path.begin(), path.end()));
    const std::filesystem::path absolute = std::filesystem::absolute(given, error);
    if (error)
        return path;
    // lexically_normal drops "." and ".." segments without touching the disk, e.g.
    // "/home/a/../fw.bin" becomes "/home/fw.bin".
    const std::u8string text = absolute.lexically_normal().u8string();
    return {text.begin(), text.end()};
}

// The worker runs on the printer's own thread: it is one already.
bool RunHere(WorkerProc proc, void* param)
{
    // Runs the worker to its end before returning, so it always reports a started worker.
    proc(param);
    return true;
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
    // Reached only for a value outside the enumerators; it yields an empty name.
    return "";
}

int ExitOf(const Refusal& refusal)
{
    // A refusal that carries exit code 0 still exits as a device error, so a failure never exits
    // as success.
    return refusal.exitCode != 0 ? refusal.exitCode : kExitDeviceError;
}

PrinterUpdate::PrinterUpdate(Route route, std::string name, std::string path, Image& image,
                             const FlashOptions& options)
    : m_image(image), m_options(options)
{
    m_record.route = route;
    m_record.name = std::move(name);
    m_record.path = std::move(path);
    m_record.imagePath = AbsolutePath(image.path);
    m_record.imageBytes = image.Length();
    // Verify-only wins over dry run, the same order StartLine tests.
    m_record.action = options.verifyOnly ? "verify" : options.dryRun ? "dry-run" : "update";
}

PrinterUpdate::~PrinterUpdate()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool PrinterUpdate::StartTransfer(WorkerStart start)
{
    // The phase reads Writing before the route's worker starts, so a station line never shows
    // Opening during the transfer.
    m_phase.store(StationPhase::Writing, std::memory_order_release);
    return StartRoute(start);
}

void PrinterUpdate::Drive(WorkerStart start)
{
    if (std::optional<Refusal> refused = Open()) {
        // Only a refusal from Open can mark the printer unplugged; later refusals leave the flag
        // false.
        m_record.unplugged = refused->gone;
        return Fail(*refused);
    }
    if (std::optional<Refusal> refused = Check())
        return Fail(*refused);
    // The stop request is checked after Check and before any transfer, so the printer is untouched
    // when it ends here.
    if (StopAsked())
        return Fail({"update stopped", "before it began; the printer is as it was", StopExit()});
    // Finish runs only when the worker started; otherwise the record already holds why.
    if (StartTransfer(start))
        Finish();
}

bool PrinterUpdate::Start()
{
    try {
        // The printer's thread never takes Ctrl-C or SIGTERM: the main loop does.
        const StopSignalsBlocked blocked;
        // The signal block is held only while the thread is created.
        m_thread = std::thread([this] { Body(); });
        return true;
    } catch (const std::system_error&) {
        Fail({"cannot start the update thread", "the system refused a new thread",
              ExitCodeOf(UpdateStep::ThreadStart, FailureKind::System, 0)});
        // The record is completed here because Body never runs: both times are the same instant,
        // and Finished() turns true so a caller does not wait on a thread that does not exist.
        m_record.utcStarted = m_record.utcTime = UtcNow();
        m_finished.store(true, std::memory_order_release);
        return false;
    }
}

void PrinterUpdate::ClockStart()
{
    m_clockStart = std::chrono::steady_clock::now();
    m_record.utcStarted = UtcNow();
}

void PrinterUpdate::ClockEnd()
{
    // Seconds come from the steady clock, so a change of the wall clock does not affect them; the
    // UTC strings are for the record only.
    m_record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_clockStart).count();
    m_record.utcTime = UtcNow();
}

void PrinterUpdate::Body()
{
    ClockStart();
    Drive(RunHere);
    ClockEnd();
    // A failure has already set the phase to Failed through Fail, so only a success moves it to
    // Done.
    if (m_record.exitCode == 0)
        m_phase.store(StationPhase::Done, std::memory_order_release);
    // Stored last with release order, so a caller that sees Finished() through its acquire load
    // also sees the complete record.
    m_finished.store(true, std::memory_order_release);
}

const UpdateRecord& PrinterUpdate::Join()
{
    // The joinable check lets Join and the destructor both run without joining twice.
    if (m_thread.joinable())
        m_thread.join();
    return m_record;
}

std::string PrinterUpdate::Chip() const
{
    // The name is copied under the mutex because other threads read it through Chip() while the
    // update's thread sets it; the record's copy in SetChip is written outside the lock.
    const std::lock_guard lock(m_chipMutex);
    return m_chip;
}

unsigned PrinterUpdate::Percent() const
{
    const UpdateProgress progress = Progress();
    // The read-back's percent replaces the write's once it runs.
    return progress.verify.value_or(progress.write);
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
    // Swaps only from 0, so the first request's exit code stays and later requests cannot change
    // it; StopRoute is still called on every request.
    m_stopExit.compare_exchange_strong(none, signalExit, std::memory_order_acq_rel);
    StopRoute();
}

void PrinterUpdate::Fail(const Refusal& refusal)
{
    m_record.step = refusal.what;
    m_record.reason = refusal.why;
    m_record.exitCode = ExitOf(refusal);
    m_phase.store(StationPhase::Failed, std::memory_order_release);
}

void PrinterUpdate::Stopped(std::uint64_t written, const char* printerState)
{
    m_record.stopped = true;
    // Tells how far the write got, e.g. "after 4096 of 200000 bytes; " and then the printer's
    // state.
    Fail({"update stopped",
          "after " + std::to_string(written) + " of " + std::to_string(m_image.Length()) + " bytes; " + printerState,
          ExitCodeOf(UpdateStep::Write, FailureKind::Stopped, StopExit())});
}

std::optional<Refusal> PrinterUpdate::LoadImage()
{
    // Reads the image only when it has no data yet, so a station's shared image is loaded once.
    return m_image.data ? std::nullopt : m_image.Load();
}

std::unique_ptr<PrinterUpdate> MakePrinterUpdate(const FoundPrinter& printer, Image& image, const FlashOptions& options,
                                                 const FlashSeams& seams)
{
    // Any route other than Usb gets a ROM-monitor update.
    std::unique_ptr<PrinterUpdate> update = printer.route == Route::Usb
                                                ? MakeUsbUpdate(printer.name, printer.path, image, options, seams)
                                                : MakeSambaUpdate(printer.name, printer.path, image, options, seams);
    update->SetUsbPath(printer.usbPath);
    return update;
}

std::string BootBitLeftClearReason(const UpdateRecord& record)
{
    return "the image cannot start on the " + record.chipName + ", so the printer stays in its ROM monitor";
}
