// One printer's update on either route, from its open to its record: the
// checks, the transfer and the failure texts live here once, for a single
// flash and for every printer of a station alike.
#pragma once

#include "FlashRoutes.h"
#include "Route.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// One finished update: what the lines, the summary and the log show.
struct UpdateRecord {
    std::string utcStarted; // when it began (the printer was opened), ISO 8601 in UTC
    std::string utcTime;    // when it ended, ISO 8601 in UTC
    Route route = Route::Samba;
    std::string name;       // as list shows it: /dev/ttyACM0, VRD5730-0001
    std::string path;       // the port's system path or the device's interface path
    std::string device;     // the USB device as the system names it: /dev/bus/usb/001/005, its interface path
    std::string usbPath;    // where it sits on the USB: "1-1.3" (the station's slot); empty when unknown
    std::string usbSerial;  // the update device's serial, as the device reports it; empty when none
    std::string chipName;   // ROM-monitor route, once identified
    std::uint32_t chipId = 0;
    std::string chipUniqueId;  // the chip's own 128-bit identifier, 32 hex digits; empty when unread
    std::string imagePath;  // the image as given, made absolute; its size and SHA-256
    std::uint64_t imageBytes = 0;
    std::string imageSha256;
    std::uint64_t bytesWritten = 0;
    bool verified = false;  // read back and compared before the boot bit was set
    // A forced image that cannot start on the chip: written, but the
    // boot-from-flash bit was left clear (the printer stays in its ROM monitor).
    bool bootBitLeftClear = false;
    double seconds = 0;
    int exitCode = 0;       // 0: it succeeded; else what flash exits with
    bool stopped = false;   // ended on a stop request
    bool unplugged = false; // gone before it was opened: no update took place
    std::string step;       // the failure line's two parts: what failed, and why
    std::string reason;
    // What was done: "update", "verify" (the flash compared with the image,
    // nothing written) or "dry-run" (everything up to the first write).
    std::string action = "update";
    bool chipReset = false;  // the update ended by resetting the chip into its new firmware
};

// A printer a look found: its route, shown name and path, and where it
// sits on the USB ("1-1.3"; empty when the system does not say).
struct FoundPrinter {
    Route route;
    std::string name, path;
    std::string usbPath = {};
};

// What a running update shows on its line.
enum class StationPhase : int { Opening, Writing, Verifying, Finishing, Done, Failed };
const char* PhaseName(StationPhase phase);

// How far the transfer is: the write's percent, and the read-back's once it runs.
struct UpdateProgress {
    unsigned write = 0;
    std::optional<unsigned> verify;
};

// The steps, in order: Open (false: the printer is not there, or not usable,
// which a single flash may wait out), Check, StartTransfer, then Finish once
// TransferEnded. Drive() takes them all on the calling thread; Start() does
// so on a thread of the update's own (the station's way).
class PrinterUpdate {
public:
    PrinterUpdate(Route route, std::string name, std::string path, Image& image, const FlashOptions& options);
    virtual ~PrinterUpdate();
    PrinterUpdate(const PrinterUpdate&) = delete;
    PrinterUpdate& operator=(const PrinterUpdate&) = delete;

    virtual std::optional<Refusal> Open() = 0;
    // The printer and the image (read here when it is not yet): a refusal
    // before a byte is written.
    virtual std::optional<Refusal> Check() = 0;
    // Starts the route's worker through start; false (the record says why)
    // when it could not be started.
    bool StartTransfer(WorkerStart start);
    virtual bool TransferEnded() const = 0;
    // Takes the transfer's outcome into the record.
    virtual void Finish() = 0;
    // What "updating … with N bytes" names: the chip and port, or the device.
    virtual std::string Target() const = 0;

    void Drive(WorkerStart start);
    bool Start();  // false when the system refused the thread (the record says so)
    // The record's clock: when the update began and when it ended, with the
    // seconds between (the update's own thread does both; a single flash too).
    void ClockStart();
    void ClockEnd();
    void SetUsbPath(const std::string& usbPath) { m_record.usbPath = usbPath; }
    // A refusal a caller of Check() took: the record tells it as a failure.
    void Refused(const Refusal& refusal) { Fail(refusal); }
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Joins the thread; the record is complete afterwards.
    const UpdateRecord& Join();
    const UpdateRecord& Record() const { return m_record; }

    const std::string& Name() const { return m_record.name; }
    const std::string& Path() const { return m_record.path; }
    std::string Chip() const;
    virtual StationPhase Phase() const = 0;
    virtual UpdateProgress Progress() const = 0;
    unsigned Percent() const;
    // Stops at the next safe point; signalExit is the exit code it then gets.
    void RequestStop(int signalExit);

protected:
    virtual bool StartRoute(WorkerStart start) = 0;
    virtual void StopRoute() = 0;      // the route's own stop request
    void SetChip(const std::string& name, std::uint32_t id);
    void Fail(const Refusal& refusal);
    // A transfer that a stop request ended: how far it got and the printer's state.
    void Stopped(std::uint64_t written, const char* printerState);
    // The image, read when a single flash has not read it yet.
    std::optional<Refusal> LoadImage();
    int StopExit() const { return m_stopExit.load(std::memory_order_acquire); }
    bool StopAsked() const { return StopExit() != 0; }

    UpdateRecord m_record;  // written by the update's thread until Finished()
    Image& m_image;
    const FlashOptions& m_options;
    std::atomic<StationPhase> m_phase{StationPhase::Opening};

private:
    void Body();

    mutable std::mutex m_chipMutex;
    std::string m_chip;
    std::chrono::steady_clock::time_point m_clockStart{};
    std::atomic<int> m_stopExit{0};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// The update of the printer at path (its port or device), shown as name.
// seams: the server factory and the USB layer.
std::unique_ptr<PrinterUpdate> MakeSambaUpdate(const std::string& name, const std::string& path, Image& image,
                                               const FlashOptions& options, const FlashSeams& seams);
std::unique_ptr<PrinterUpdate> MakeUsbUpdate(const std::string& name, const std::string& path, Image& image,
                                             const FlashOptions& options, const FlashSeams& seams);
std::unique_ptr<PrinterUpdate> MakePrinterUpdate(const FoundPrinter& printer, Image& image, const FlashOptions& options,
                                                 const FlashSeams& seams);

// Why a forced update left the boot-from-flash bit clear, for its line.
std::string BootBitLeftClearReason(const UpdateRecord& record);

// The refusal's exit code as flash exits with it.
int ExitOf(const Refusal& refusal);
