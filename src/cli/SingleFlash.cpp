// verdane-cli flash of one printer: looks for it (once, or until --wait runs
// out; --port and --device name it), then takes it through the same update as
// a station's printer, shown with a progress bar and the closing line.
#include "Console.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "FlashRoutes.h"
#include "JobLines.h"
#include "PrinterUpdate.h"
#include "RouteBoxes.h"
#include "Station.h"
#include "UpdateLog.h"

#include "platform/Deadline.h"
#include "usb/UsbTrace.h"

#include <thread>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

std::chrono::milliseconds WaitTime(const FlashOptions& options)
{
    return std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000));
}

// What one look found: a printer open and ready for its checks, or an exit
// code that ends the run, or neither (look again).
struct Look {
    std::unique_ptr<PrinterUpdate> printer;
    std::optional<int> exitCode;
};

// The printer the command line names on the route, else the route's first;
// none when there is none (yet).
std::optional<FoundPrinter> Choose(Route route, const FlashOptions& options, const FlashSeams& seams,
                                   std::optional<int>* exitCode)
{
    if (route == Route::Samba && !options.port.empty())
        return FoundPrinter{route, options.port, SystemPathOfPort(options.port)};
    if (route == Route::Usb && !options.device.empty()) {
        std::vector<std::optional<std::string>> paths;
        if (!seams.usbLayer->ListInterfaces(paths))
            return std::nullopt;
        const std::optional<std::string> path = FindDevicePath(paths, options.device);
        if (path && !IsUpdatablePath(*path)) {
            Report("cannot use device " + options.device, "it is no update device (03EB:5730)");
            *exitCode = kExitUsage;
            return std::nullopt;
        }
        return path ? std::optional(FoundPrinter{route, ListedDeviceName(*path), *path}) : std::nullopt;
    }
    const std::vector<FoundPrinter> found = FindPrinters(route, seams);
    return found.empty() ? std::nullopt : std::optional(found.front());
}

// Finds the route's printer and opens it; a printer that does not open is
// remembered in *attempt, to be told should the wait run out.
Look LookOn(Route route, Image& image, const FlashOptions& options, const FlashSeams& seams, Refusal* attempt)
{
    Look look;
    const std::optional<FoundPrinter> found = Choose(route, options, seams, &look.exitCode);
    if (!found)
        return look;
    auto printer = MakePrinterUpdate(*found, image, options, seams);
    printer->ClockStart();
    if (std::optional<Refusal> refused = printer->Open())
        *attempt = *refused;
    else
        look.printer = std::move(printer);
    return look;
}

// The write's progress, then the read-back's as a phase of its own (made
// when the read-back starts, so that its rate is its own). A verify is the
// read-back alone; a dry run shows none.
class SingleProgress {
public:
    SingleProgress(const PrinterUpdate& update, const FlashOptions& options, std::uint32_t length)
        : m_update(update),
          m_style(ProgressPrinter::StyleFor(options.quiet || options.dryRun, stdout)),
          m_length(length),
          m_write(m_style, length)
    {
        if (options.verifyOnly)
            m_verify.emplace(m_style, m_length, stdout, "verify");
        m_verifyOnly = options.verifyOnly;
    }
    void Show()
    {
        const UpdateProgress progress = m_update.Progress();
        if (!m_verify && progress.verify) {
            m_write.Update(progress.write);
            m_write.EndPhase();
            m_verify.emplace(m_style, m_length, stdout, "verify");
        }
        if (m_verify)
            m_verify->Update(progress.verify.value_or(m_verifyOnly ? 0 : 100));
        else
            m_write.Update(progress.write);
    }
    ProgressPrinter& Current() { return m_verify ? *m_verify : m_write; }

private:
    const PrinterUpdate& m_update;
    ProgressPrinter::Style m_style;
    std::uint32_t m_length;
    ProgressPrinter m_write;
    std::optional<ProgressPrinter> m_verify;
    bool m_verifyOnly = false;
};

// Checks and updates the open printer; the exit code.
int Transfer(PrinterUpdate& update, const Image& image, const FlashOptions& options, const FlashSeams& seams)
{
    if (const std::optional<Refusal> refused = update.Check()) {
        update.Refused(*refused);
        Report(refused->what, refused->why);
        return ExitOf(*refused);
    }
    if (!options.quiet)
        ConsoleLine(StartLine(options, update.Target(), image.path, image.Length()));
    SingleProgress progress(update, options, image.Length());
    const UpdateWatch watch{
        [&] { return update.StartTransfer(seams.startWorker); },
        [&] { return update.TransferEnded(); },
        [&] { return update.Percent(); },
        [&](int signalExit) { update.RequestStop(signalExit); },
        [&] { progress.Show(); },
        options.verifyOnly || options.dryRun,
    };
    const auto started = std::chrono::steady_clock::now();
    if (WatchUpdate(watch, progress.Current()))
        update.Finish();
    progress.Current().EndPhase();
    const UpdateRecord& record = update.Record();
    if (record.exitCode != 0) {
        Report(record.step, record.reason);
        return record.exitCode;
    }
    if (!options.quiet)
        for (const std::string& line : DoneLines(options, record, std::chrono::steady_clock::now() - started))
            ConsoleLine(line);
    if (record.bootBitLeftClear)
        Report("boot-from-flash bit left clear", BootBitLeftClearReason(record));
    return kExitOk;
}

// The update on record: its line in the log, when there is one. A line that
// cannot be written is a failure of the run (73) even when the printer took
// its firmware.
int Update(PrinterUpdate& update, const Image& image, const FlashOptions& options, const FlashSeams& seams)
{
    const int code = Transfer(update, image, options, seams);
    update.ClockEnd();
    if (options.logPath.empty())
        return code;
    UpdateRecord record = update.Record();
    record.imageSha256 = image.Sha256();
    std::string why;
    if (AppendRecord(options.logPath, record, &why))
        return code;
    Report("cannot add to the log " + options.logPath, why + " (the update of " + record.name + " is not on record)");
    return StationExitCode({code, kExitCantCreate});
}

int NoPrinter(const FlashOptions& options, FlashSeams& seams)
{
    const std::string within = options.waitSeconds > 0 ? " within " + Seconds(WaitTime(options)) : "";
    if (!options.device.empty())
        Report("cannot open update device " + options.device, "no such device" + within + " (see verdane-cli list)");
    else
        Report("no printer found", "none in update mode on " +
                                       std::string(options.route ? "that route" : "either route") + within +
                                       (options.route ? OtherRouteHint(*options.route, seams) : ""));
    return kExitNoPrinter;
}

// The routes to look on, in the order the dialog looks.
std::vector<Route> RoutesFor(const FlashOptions& options)
{
    std::vector<Route> routes;
    if (options.route != Route::Usb && options.device.empty())
        routes.push_back(Route::Samba);
    if (options.route != Route::Samba && options.port.empty())
        routes.push_back(Route::Usb);
    return routes;
}

}  // namespace

int FlashOne(Image& image, const FlashOptions& options, FlashSeams seams)
{
    const BoxRouting boxes;
    const Deadline wait(WaitTime(options));
    Refusal attempt;
    for (;;) {
        attempt = {};
        for (const Route route : RoutesFor(options)) {
            // One USB context for every look, however long --wait lasts.
            if (route == Route::Usb && !seams.usbLayer)
                seams.usbLayer = CreateRouteUsbLayer();
            Look look = LookOn(route, image, options, seams, &attempt);
            if (look.exitCode)
                return *look.exitCode;
            if (look.printer)
                return Update(*look.printer, image, options, seams);
        }
        if (wait.Expired())
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!attempt.what.empty()) {
        Report(attempt.what, attempt.why);
        return ExitOf(attempt);
    }
    return NoPrinter(options, seams);
}
