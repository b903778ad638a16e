// verdane-cli read: the flash, or its first bytes, into a file, through the
// monitor's own block reads; the file is written whole or not at all.
#include "Console.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "MonitorPrinter.h"
#include "PrinterUpdate.h"
#include "Progress.h"
#include "ServiceCommands.h"

#include "platform/ReplaceFile.h"
#include "samba/UpdateState.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

namespace {

// Progress is polled about ten times a second; the printer itself redraws only when the percentage
// changes.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// The read on the route's worker, its progress shown meanwhile. Ctrl-C
// keeps its default: nothing is written until the end, so ending at once
// leaves the file and the printer as they were.
void RunReadJob(CSambaUpdater& samba, const ReadOptions& options, const FlashSeams& seams, std::uint32_t bytes)
{
    // The total is the byte count RunRead chose: the given size, or the chip's whole flash when
    // none was given.
    ProgressPrinter progress(ProgressPrinter::StyleFor(options.quiet, stdout), bytes, stdout, "read");
    samba.SetWorkerStart(seams.startWorker);
    samba.StartUpdate();
    // Polls until the worker leaves Updating; Update(100) follows only on success, so a failed
    // read keeps the last percentage it reached, and EndPhase closes the line either way.
    while (samba.WorkerState() == Updating) {
        progress.Update(samba.Progress());
        std::this_thread::sleep_for(kProgressInterval);
    }
    if (samba.WorkerState() == Succeeded)
        progress.Update(100);
    progress.EndPhase();
}

// A SizeCheck failure means the asked size exceeds the flash and exits kExitBadImage; any other
// failure is worded by DescribeSambaFailure with no image length and no stop code.
Refusal ReadFailure(const CSambaUpdater& samba, const std::string& chip, const ReadOptions& options,
                    const std::string& port)
{
    const UpdateFailure& failure = samba.Failure();
    if (failure.step == UpdateStep::SizeCheck)
        return {"cannot read " + std::to_string(options.size) + " bytes",
                "the " + chip + "'s flash holds " + std::to_string(failure.flashSize), kExitBadImage};
    const auto [what, why] = DescribeSambaFailure(failure, 0, port);
    return {what, why, ExitCodeOf(failure.step, failure.kind, 0)};
}

}  // namespace

int RunRead(const ReadOptions& options, FlashSeams seams)
{
    CSambaUpdater samba(seams.sambaServer);
    MonitorPrinter printer;
    // On refusal the port and server are let go before the refusal is reported and its exit code
    // returned.
    if (std::optional<Refusal> refused = OpenMonitorPrinter(samba, options.port, seams, "read", &printer)) {
        samba.ReleasePortAndServer();
        Report(refused->what, refused->why);
        return ExitOf(*refused);
    }
    const std::string chip = ChipIdTable[samba.ChipIndex()].name;
    // A size of 0 means the whole flash, taken from the chip table.
    const std::uint32_t bytes = options.size != 0 ? options.size : ChipIdTable[samba.ChipIndex()].flashBytes;
    if (!options.quiet)
        ConsoleLine("reading " + std::to_string(bytes) + " bytes of the " + chip + "'s flash on " + printer.name);
    // The job gets options.size as given, zero included; bytes serves only the message and the
    // progress total.
    samba.SetJob(SambaJob::Read, options.size);
    const auto started = std::chrono::steady_clock::now();
    RunReadJob(samba, options, seams, bytes);
    // On failure the file is never touched.
    if (samba.WorkerState() != Succeeded) {
        const Refusal failed = ReadFailure(samba, chip, options, printer.name);
        Report(failed.what, failed.why);
        return ExitOf(failed);
    }
    const std::vector<std::uint8_t> flash = samba.TakeFlashRead();
    // The command line's text is taken as UTF-8, so the path is built from a u8string.
    const std::filesystem::path file(std::u8string(options.file.begin(), options.file.end()));
    // ReplaceFileContents writes the file whole or leaves it as it was; failure exits with
    // kExitCantCreate.
    if (!ReplaceFileContents(file, {reinterpret_cast<const char*>(flash.data()), flash.size()})) {
        Report("cannot write " + options.file, "the file or its folder cannot be written; nothing was kept");
        return kExitCantCreate;
    }
    // The time shown covers the read and the file write, measured from before the job started.
    if (!options.quiet)
        ConsoleLine("read " + std::to_string(flash.size()) + " bytes into " + options.file + " in " +
                    Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)));
    return kExitOk;
}
