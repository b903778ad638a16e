// The pieces of verdane-cli flash: the image (opened first, read whole only
// once a printer is there), the checks of the two routes, and the loop that
// watches a running update.
#pragma once

#include "Commands.h"
#include "platform/FirmwareFile.h"
#include "Progress.h"
#include "samba/SambaUpdater.h"
#include "platform/UsbDeviceLayer.h"
#include "usb/UsbUpdater.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

// A reason not to update a printer, found before a byte is written: the
// failure line's two parts and the exit code (0: 74).
struct Refusal {
    std::string what, why;
    int exitCode = 0;
    // The printer was gone by the time it was opened: unplugged between the
    // look that found it and the open, which is no failed update.
    bool gone = false;
};

struct Image {
    std::string path;
    FirmwareFile file;
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t Length() const { return file.Length(); }
    // Reads the whole file; why it cannot (the exit code 66).
    std::optional<Refusal> Load();
    // Reads the file a piece at a time, handing each to take until it returns
    // false: a file is looked at without being held whole. Why it cannot be
    // read (66).
    std::optional<Refusal> Scan(const std::function<bool(std::span<const std::uint8_t>)>& take) const;
    // The first byte, of what was read or else of the file; none when there is none.
    std::optional<std::uint8_t> FirstByte() const;
    // The SHA-256 of what was read, in hex; empty before Load().
    std::string Sha256() const;
};

// What a flash run is built on: the system's by default; tests give fakes.
struct FlashSeams {
    SambaServerFactory sambaServer;            // empty: our own ROM-monitor server
    std::shared_ptr<UsbDeviceLayer> usbLayer;  // null: the system's, made at the first look
    WorkerStart startWorker = AfxBeginThread;  // how the update's worker thread starts
};

int RunFlash(const FlashOptions& options, FlashSeams seams);

// flash without --all or --watch: the first printer found, updated with the
// single printer's progress and lines (the image is open; read once a printer is).
int FlashOne(Image& image, const FlashOptions& options, FlashSeams seams);

// Watches a running update: shows its progress, warns on the first Ctrl-C and
// asks for a stop on the second or on SIGTERM. start() starts the worker (with
// SIGINT and SIGTERM blocked, so the worker never takes them); false when it
// could not. stop is given the exit code of the signal that asks for it.
// Returns 0, or the exit code of the signal that stopped it; nothing when the
// worker could not be started.
struct UpdateWatch {
    std::function<bool()> start;
    std::function<bool()> finished;
    std::function<unsigned()> percent;
    std::function<void(int signalExit)> stop;
    // Draws the progress itself when set (a route with phases of its own);
    // otherwise the printer is given percent().
    std::function<void()> show = {};
    // Stopping leaves the printer as it was (a verify, a dry run): the first
    // Ctrl-C stops at once instead of warning.
    bool harmless = false;
};
std::optional<int> WatchUpdate(const UpdateWatch& watch, ProgressPrinter& progress);

// The chip on the open port (identified here) and the image's size against its flash.
std::optional<Refusal> RefuseSambaChip(CSambaUpdater& samba, const Image& image, const std::string& port);
// The chip on the open port, identified here: none that we know ("cannot
// <verb> the chip on <port>"), or a port that failed.
std::optional<Refusal> RefuseUnknownChip(CSambaUpdater& samba, const std::string& port, const std::string& verb);
// Why a port (name as the user gave it, path as the system has it) did not
// open as a ROM monitor (error: the RomMonitorError OpenPath returned).
Refusal PortRefusal(const std::string& name, const std::string& path, std::int32_t error);
// The loaded image against the chip: a vector table for it, unless forced.
std::optional<Refusal> RefuseSambaImage(const CSambaUpdater& samba, const std::string& path, bool force);
// The identified chip's applets missing where the update looks for them: in
// the folder given with --applets (dir), or else in every folder searched.
std::optional<Refusal> RefuseMissingApplets(const CSambaUpdater& samba, const std::string& dir);
// The image for the USB route: Intel HEX, unless forced. Checked from what
// was read, or else from the file a piece at a time: a wrong file is refused
// at its first bad line before it is read whole (66 when it cannot be read).
std::optional<Refusal> RefuseUsbImage(const Image& image, bool force);

// A failed ROM-monitor update as the failure line's two parts.
std::pair<std::string, std::string> DescribeSambaFailure(const UpdateFailure& failure, std::uint32_t imageLength,
                                                         const std::string& port);
// Why a USB transfer ended short, in words; empty when it did not.
std::string UsbEndCause(const UsbTransferEnd& end);

// "1.5 s"
std::string Seconds(std::chrono::milliseconds ms);
