// The station's run: looks for printers, starts an update per printer, reaps
// them as they end (line, log, summary), and takes Ctrl-C in two steps.
#include "Station.h"

#include "Console.h"
#include "DeviceNames.h"
#include "ExitCodes.h"
#include "RouteBoxes.h"
#include "StationView.h"
#include "UpdateLog.h"

#include "platform/Deadline.h"
#include "usb/UsbTrace.h"
#include "platform/MessageBox.h"
#include "platform/StopSignals.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace {

constexpr auto kTick = std::chrono::milliseconds(150);

bool EndsWithHex(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".hex";
}

// A printer as the station tells it from the others and from itself plugged
// in again: its system path together with where it sits on the USB. Never a
// route's internal name, which may change from one scan to the next.
std::string Identity(const std::string& path, const std::string& usbPath)
{
    return path + "\n" + usbPath;
}

// The image's file name, for the status line.
std::string FileName(const std::string& path)
{
    const std::u8string name = std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
    return {name.begin(), name.end()};
}

class StationRun {
public:
    StationRun(Image& image, const FlashOptions& options, FlashSeams seams, Route route)
        : m_image(image), m_options(options), m_seams(std::move(seams)), m_route(route),
          m_view(!options.quiet && IsTerminal(stdout)),
          m_sha(image.Sha256())
    {
        m_status.image = FileName(image.path);
        m_status.sha256 = m_sha;
    }
    int Go();

private:
    void Signals();
    bool Look();
    void Reap();
    void Log(const UpdateRecord& record);
    std::vector<const PrinterUpdate*> Running() const;

    Image& m_image;
    const FlashOptions& m_options;
    FlashSeams m_seams;
    Route m_route;
    StationView m_view;
    std::string m_sha;
    StationStatus m_status;  // --watch's status line
    StopSignalCatcher m_catcher;
    std::vector<std::unique_ptr<PrinterUpdate>> m_updates;
    std::map<const PrinterUpdate*, std::string> m_identities;  // of each running update, as its look found it
    std::vector<UpdateRecord> m_records;
    std::set<std::string> m_updated;  // identities updated and not seen gone since
    bool m_warned = false;
    int m_stopExit = 0;
    std::vector<std::string> m_unrecorded;  // the updates the log failed to take
};

void StationRun::Signals()
{
    const int interrupts = m_catcher.Interrupts();
    if (m_catcher.Terminated())
        m_stopExit = kExitTerminated;
    else if (interrupts >= 2 || (interrupts == 1 && (m_options.verifyOnly || m_options.dryRun)))
        m_stopExit = kExitInterrupted;  // a verify or a dry run writes nothing: the first one stops
    if (m_stopExit != 0) {
        // Again on every tick: a route that was just starting may have reset it.
        for (auto& update : m_updates)
            update->RequestStop(m_stopExit);
        return;
    }
    if (interrupts == 1 && !m_warned) {
        m_warned = true;
        Report(m_options.watch ? "taking no more printers" : "not stopping",
               m_updates.empty() ? "no update is running"
                                 : "the running updates go on, since stopping now would leave those printers "
                                   "without working firmware (press Ctrl-C again to stop them)");
        m_view.Forget();
    }
}

// Starts an update for each printer not updating and not updated since it
// was plugged in; true when any printer is there at all.
bool StationRun::Look()
{
    const std::vector<FoundPrinter> found = FindPrinters(m_route, m_seams);
    std::set<std::string> present;
    for (const FoundPrinter& printer : found)
        present.insert(Identity(printer.path, printer.usbPath));
    std::erase_if(m_updated, [&](const std::string& identity) { return !present.contains(identity); });
    for (const FoundPrinter& printer : found) {
        const bool busy = std::any_of(m_updates.begin(), m_updates.end(),
                                      [&](const auto& update) { return update->Path() == printer.path; });
        if (busy || m_updated.contains(Identity(printer.path, printer.usbPath)))
            continue;
        m_updates.push_back(MakePrinterUpdate(printer, m_image, m_options, m_seams));
        m_identities[m_updates.back().get()] = Identity(printer.path, printer.usbPath);
        m_updates.back()->Start();
    }
    return !found.empty();
}

// A log that fails (a full disk) ends the taking of printers: every update
// from then on would go unrecorded. The running ones finish, and are tried
// on the log as they end.
void StationRun::Log(const UpdateRecord& record)
{
    std::string why;
    if (m_options.logPath.empty() || AppendRecord(m_options.logPath, record, &why))
        return;
    if (m_unrecorded.empty())
        Report("cannot add to the log " + m_options.logPath,
               why + " (the update of " + record.name + " is not on record); taking no more printers");
    m_unrecorded.push_back(record.name);
    m_view.Forget();
}

void StationRun::Reap()
{
    std::vector<UpdateRecord> finished;
    for (auto it = m_updates.begin(); it != m_updates.end();) {
        if (!(*it)->Finished()) {
            ++it;
            continue;
        }
        UpdateRecord record = (*it)->Join();
        const std::string identity = m_identities[it->get()];
        m_identities.erase(it->get());
        it = m_updates.erase(it);
        // Unplugged between the look and the open: no update, nothing to
        // record; plugged in again, it is found anew.
        if (record.unplugged)
            continue;
        record.imageSha256 = m_sha;
        m_updated.insert(identity);
        finished.push_back(record);
    }
    for (const UpdateRecord& record : finished)
        ++(record.exitCode == 0 ? m_status.ok : m_status.failed);
    // The lines first: a log that fails reports below them.
    m_view.Draw(Running(), finished, m_options.watch ? &m_status : nullptr);
    for (const UpdateRecord& record : finished) {
        Log(record);
        m_records.push_back(record);
    }
}

std::vector<const PrinterUpdate*> StationRun::Running() const
{
    std::vector<const PrinterUpdate*> running;
    for (const auto& update : m_updates)
        running.push_back(update.get());
    return running;
}

int StationRun::Go()
{
    const Deadline wait(std::chrono::milliseconds(std::int64_t(m_options.waitSeconds * 1000)));
    bool found = false;
    for (;;) {
        Signals();
        const bool taking = m_stopExit == 0 && !m_warned && m_unrecorded.empty() && (m_options.watch || !found);
        m_status.taking = taking;
        if (taking)
            found = Look() || found;
        Reap();
        const bool idle = m_updates.empty();
        if (idle && (!taking || (!m_options.watch && wait.Expired())))
            break;
        std::this_thread::sleep_for(kTick);
    }
    m_view.Summary(m_records);
    std::vector<int> codes;
    for (const UpdateRecord& record : m_records)
        codes.push_back(record.exitCode);
    if (m_records.empty() && m_stopExit == 0 && !m_options.watch) {
        Report("no printer found", "none in update mode on the " +
                                       std::string(m_route == Route::Usb ? "USB route" : "ROM-monitor route") +
                                       OtherRouteHint(m_route, m_seams));
        return kExitNoPrinter;
    }
    if (m_stopExit != 0)
        codes.push_back(m_stopExit);
    if (!m_unrecorded.empty()) {
        std::string names;
        for (const std::string& name : m_unrecorded)
            names += (names.empty() ? "" : ", ") + name;
        Report("updates not on record in " + m_options.logPath, names);
        codes.push_back(kExitCantCreate);
    }
    return StationExitCode(codes);
}

}  // namespace

namespace {

std::vector<FoundPrinter> FindSambaPrinters(const FlashSeams& seams)
{
    CSambaUpdater samba(seams.sambaServer);
    std::vector<FoundPrinter> found;
    // Every monitor port, by its system path: the scan's ten slots are the
    // dialog's, and a station may have more printers than that.
    for (const MonitorPort& port : samba.MonitorPorts())
        found.push_back({Route::Samba, port.path, port.path, port.usbPath});
    samba.ReleasePortAndServer();
    return found;
}

std::vector<FoundPrinter> FindUsbPrinters(const FlashSeams& seams)
{
    std::vector<std::optional<std::string>> paths;
    std::vector<FoundPrinter> found;
    if (!seams.usbLayer || !seams.usbLayer->ListInterfaces(paths))
        return found;
    for (const std::optional<std::string>& path : paths)
        if (path && IsUpdatablePath(*path))
            found.push_back({Route::Usb, ListedDeviceName(*path), *path});
    return found;
}

}  // namespace

std::vector<FoundPrinter> FindPrinters(Route route, const FlashSeams& seams)
{
    return route == Route::Usb ? FindUsbPrinters(seams) : FindSambaPrinters(seams);
}

std::string OtherRouteHint(Route searched, FlashSeams& seams)
{
    const Route other = searched == Route::Usb ? Route::Samba : Route::Usb;
    if (other == Route::Usb && !seams.usbLayer)
        seams.usbLayer = CreateSystemUsbLayer();
    const std::size_t count = FindPrinters(other, seams).size();
    if (count == 0)
        return "";
    const bool one = count == 1;
    return ", but " + std::to_string(count) +
           (other == Route::Samba ? (one ? " ROM-monitor printer is attached, which takes .bin images"
                                         : " ROM-monitor printers are attached, which take .bin images")
                                  : (one ? " USB update device is attached, which takes .hex files"
                                         : " USB update devices are attached, which take .hex files"));
}

Route StationRoute(const FlashOptions& options, const Image& image)
{
    if (options.route)
        return *options.route;
    if (EndsWithHex(image.path))
        return Route::Usb;
    return image.FirstByte() == std::uint8_t(':') && !options.file.ends_with(".bin") ? Route::Usb : Route::Samba;
}

const std::vector<int>& StationSeverity()
{
    // Stopped runs first (the operator ended them), then what no retry cures
    // (our own failure, a wrong image, the log), then what the bench can fix
    // (permissions, a program holding the port), then a printer's own failure.
    static const std::vector<int> order{kExitTerminated, kExitInterrupted, kExitSoftware, kExitBadImage,
                                        kExitCantCreate, kExitNoPermission, kExitInUse, kExitDeviceError,
                                        kExitNoPrinter};
    return order;
}

int StationExitCode(const std::vector<int>& codes)
{
    int worst = kExitOk;
    std::size_t worstRank = StationSeverity().size() + 1;
    for (int code : codes) {
        if (code == kExitOk)
            continue;
        const auto at = std::find(StationSeverity().begin(), StationSeverity().end(), code);
        const std::size_t rank = std::size_t(at - StationSeverity().begin());  // unlisted: after every listed one
        if (worst == kExitOk || rank < worstRank) {
            worst = code;
            worstRank = rank;
        }
    }
    return worst;
}

std::string UsbSerialOfPath(const std::string& interfacePath)
{
    const std::string instance = ListedDeviceName(interfacePath);
    // Without a serial the instance is where the device sits: "1-2.3" or a root hub's "usb1".
    static const std::regex busPort(R"(\d+-\d+(\.\d+)*|usb\d+)");
    if (instance == interfacePath || std::regex_match(instance, busPort))
        return "";
    return instance;
}

int RunStation(Image& image, const FlashOptions& options, FlashSeams seams)
{
    const Route route = StationRoute(options, image);
    // A file that is no Intel HEX is no image for any printer on the USB
    // route: refused at its first bad line, before it is read whole.
    if (const std::optional<Refusal> refused = route == Route::Usb ? RefuseUsbImage(image, options.force)
                                                                    : std::nullopt) {
        Report(refused->what, refused->why);
        return ExitOf(*refused);
    }
    if (const std::optional<Refusal> unreadable = image.Load()) {
        Report(unreadable->what, unreadable->why);
        return unreadable->exitCode;
    }
    if (route == Route::Usb && !seams.usbLayer)
        seams.usbLayer = CreateRouteUsbLayer();
    // The routes' boxes from the printers' threads: each update's record says
    // what ended it, in the command line's words, its transfer's boxes
    // included; a box from elsewhere would break into the printers' lines.
    const MessageBoxSink old = SetMessageBoxSink([](const MessageBoxCall&) { return 1; });
    int code = 0;
    {
        const BoxRouting boxes;
        StationRun run(image, options, std::move(seams), route);
        code = run.Go();
    }
    SetMessageBoxSink(old);
    return code;
}
