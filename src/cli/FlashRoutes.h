// The pieces of verdane-cli flash: the image (opened first, read whole only
// once the route is known), the two routes, and the loop that watches a
// running update.
#pragma once

#include "Commands.h"
#include "FirmwareFile.h"
#include "Progress.h"
#include "SambaUpdater.h"
#include "UsbDeviceLayer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct Image {
    std::string path;
    FirmwareFile file;
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t Length() const { return file.Length(); }
    // Reads the whole file; an exit code and one stderr line when it cannot.
    std::optional<int> Load();
};

// What the last look for a printer found that is worth telling, and the exit
// code that goes with it (74 unless the reason says otherwise).
struct Attempt {
    std::string what;  // empty: nothing to tell
    std::string why;
    int exitCode = 0;
};

// What a flash run is built on: the system's by default; tests give fakes.
struct FlashSeams {
    SambaServerFactory sambaServer;            // empty: our own ROM-monitor server
    std::shared_ptr<UsbDeviceLayer> usbLayer;  // null: the system's, made at the first look
    WorkerStart startWorker = AfxBeginThread;  // how the update's worker thread starts
};

int RunFlash(const FlashOptions& options, FlashSeams seams);

// Each route: the exit code once it has reached a printer, or nothing when
// there is none (yet).
std::optional<int> TrySamba(Image& image, const FlashOptions& options, const FlashSeams& seams, Attempt* attempt);
std::optional<int> TryUsb(Image& image, const FlashOptions& options, const FlashSeams& seams, Attempt* attempt);

// Watches a running update: shows its progress, warns on the first Ctrl-C and
// asks for a stop on the second or on SIGTERM. start() starts the worker (with
// SIGINT and SIGTERM blocked, so the worker never takes them); false when it
// could not. Returns 0, or the exit code of the signal that stopped it;
// nothing when the worker could not be started.
struct UpdateWatch {
    std::function<bool()> start;
    std::function<bool()> finished;
    std::function<unsigned()> percent;
    std::function<void()> stop;
    // Draws the progress itself when set (a route with phases of its own);
    // otherwise the printer is given percent().
    std::function<void()> show = {};
};
std::optional<int> WatchUpdate(const UpdateWatch& watch, ProgressPrinter& progress);

// The one line after a stop: "update stopped: after N of M bytes; <state>".
void ReportStopped(std::uint32_t done, std::uint32_t total, const char* printerState);


// "1.5 s"
std::string Seconds(std::chrono::milliseconds ms);
