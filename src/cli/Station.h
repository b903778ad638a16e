// verdane-cli flash --all and --watch: every printer in update mode at once,
// each updated on a thread of its own through the same route sessions as a
// single flash (CSambaUpdater, CUsbUpdater), each ending in one record.
#pragma once

#include "FlashRoutes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One finished update: what the summary, the closing line and the log show.
struct UpdateRecord {
    std::string utcTime;    // when it ended, ISO 8601 in UTC
    std::string route;      // "samba" or "usb"
    std::string name;       // as list shows it: /dev/ttyACM0, VRD5730-0001
    std::string path;       // the port's system path or the device's interface path
    std::string usbSerial;  // the update device's serial string; empty when none
    std::string chipName;   // ROM-monitor route, once identified
    std::uint32_t chipId = 0;
    std::string imageFile;  // the image's file name, its size and SHA-256
    std::uint64_t imageBytes = 0;
    std::string imageSha256;
    std::uint64_t bytesWritten = 0;
    bool verified = false;  // read back and compared before the boot bit was set
    double seconds = 0;
    int exitCode = 0;       // 0: it succeeded; else what a single flash would exit with
    bool stopped = false;   // ended on a stop request
    std::string step;       // the failure line's two parts: what failed, and why
    std::string reason;
};

// What a running update shows on its line.
enum class StationPhase : int { Opening, Writing, Verifying, Finishing, Done, Failed };
const char* PhaseName(StationPhase phase);

// One printer's update on its own thread. Made and started on the main
// thread, polled there, joined there.
class PrinterUpdate {
public:
    PrinterUpdate(std::string route, std::string name, std::string path, const Image& image,
                  const FlashOptions& options);
    virtual ~PrinterUpdate();
    PrinterUpdate(const PrinterUpdate&) = delete;
    PrinterUpdate& operator=(const PrinterUpdate&) = delete;

    bool Start();  // false when the system refused the thread (the record says so)
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Joins the thread; the record is complete afterwards.
    const UpdateRecord& Join();

    const std::string& Name() const { return m_record.name; }
    const std::string& Path() const { return m_record.path; }
    const std::string& Route() const { return m_record.route; }
    std::string Chip() const;
    virtual StationPhase Phase() const = 0;
    virtual unsigned Percent() const = 0;
    // Stops at the next safe point; signalExit is the exit code it then gets.
    void RequestStop(int signalExit);

protected:
    virtual void Run() = 0;            // on the thread: fills the record
    virtual void StopRoute() = 0;      // the route's own stop request
    void SetChip(const std::string& name, std::uint32_t id);
    void Fail(const Refusal& refusal);
    int StopExit() const { return m_stopExit.load(std::memory_order_acquire); }
    bool StopAsked() const { return StopExit() != 0; }

    UpdateRecord m_record;  // written by the thread until Finished()
    const Image& m_image;
    const FlashOptions& m_options;
    std::atomic<StationPhase> m_phase{StationPhase::Opening};

private:
    void Body();

    mutable std::mutex m_chipMutex;
    std::string m_chip;
    std::atomic<int> m_stopExit{0};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// The two routes' updates. seams: the server factory and the USB layer.
std::unique_ptr<PrinterUpdate> MakeSambaUpdate(const std::string& name, const std::string& path, const Image& image,
                                               const FlashOptions& options, const FlashSeams& seams);
std::unique_ptr<PrinterUpdate> MakeUsbUpdate(const std::string& path, const Image& image,
                                             const FlashOptions& options, const FlashSeams& seams);

// A printer a look found: its route, shown name and path.
struct FoundPrinter {
    std::string route, name, path;
};
// Every printer in update mode on the route, now.
std::vector<FoundPrinter> FindSambaPrinters(const FlashSeams& seams);
std::vector<FoundPrinter> FindUsbPrinters(const FlashSeams& seams);

// The route an image goes to with --all: .hex (or Intel HEX text) to the USB
// route, anything else to the ROM-monitor route; --route wins when given.
std::string StationRoute(const FlashOptions& options, const Image& image);
// The exit code of a run from its updates' codes: 0 when all succeeded,
// else the most severe one (StationSeverity's order).
int StationExitCode(const std::vector<int>& codes);
// The exit codes from the most severe down.
const std::vector<int>& StationSeverity();
// The update device's serial from its interface path; empty when the path
// holds where it sits on the bus instead.
std::string UsbSerialOfPath(const std::string& interfacePath);

// The run itself (the image is open; it is read here).
int RunStation(Image& image, const FlashOptions& options, FlashSeams seams);
