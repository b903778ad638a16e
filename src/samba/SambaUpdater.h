// The ROM-monitor route: the server connection, the bootloader port, the
// identified chip, the firmware image, and the update worker's progress and
// outcome. Discovery runs on the UI thread; the update runs on a worker.
#pragma once

#include "SambaConnection.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct ChipIdEntry {
    std::uint32_t value;
    std::int32_t chipIndex;
    const char* name;
};
extern const ChipIdEntry ChipIdTable[6];

struct AppletPaths {
    const char* lowLevelInit;
    const char* flash;
};
extern const AppletPaths AppletPathTable[6];

constexpr std::uint32_t kChipIdRegister = 0x400E0740;
constexpr std::uint32_t kChipIdMask = 0x7FFFFFE0;  // drops the version field and the extension flag

// The applet area in SRAM and its mailbox.
constexpr std::uint32_t kAppletAddress = 0x20000800;
constexpr std::uint32_t kMailboxCommand = 0x20000840;
constexpr std::uint32_t kMailboxStatus = 0x20000844;
constexpr std::uint32_t kMailboxArg0 = 0x20000848;
constexpr std::uint32_t kMailboxArg1 = 0x2000084C;
constexpr std::uint32_t kMailboxArg2 = 0x20000850;
constexpr std::uint32_t kMailboxArg3 = 0x20000854;

// Flash as the monitor's reads see it, and how much of it one read brings back.
constexpr std::uint32_t kFlashAddress = 0x00400000;
constexpr std::uint32_t kVerifyBlockBytes = 64 * 1024;

enum AppletCommand : std::uint32_t {
    kAppletInit = 0,
    kAppletWrite = 2,
    kAppletLock = 4,
    kAppletUnlock = 5,
    kAppletGpnvm = 6,
};

// Whether a name the server reported is a bootloader port: it contains
// "\USBSERIAL\COM" in any letter case.
bool IsBootloaderPortName(std::string_view name);
// The ChipIdTable row of a chip-id register value (version field and
// extension flag ignored), or -1.
int ChipIndexOf(std::uint32_t cidr);

// Why the last update failed, for front ends that can say more than the dialog.
struct UpdateFailure {
    std::string step;               // e.g. "unlock of region 3", empty when nothing failed
    std::string detail;             // what went wrong, where the values above don't say it
    std::int32_t serverError = 0;   // the server's error value, 0 when the call itself worked
    std::int32_t appletStatus = 0;  // the applet's status word, 0 unless the applet refused
    std::uint32_t flashSize = 0;    // the flash size the applet reported (size check)
    bool whileRunning = false;      // the failing call was an applet run (longer time-out)
    bool stopped = false;           // ended on RequestStop, not by the device
};

class CSambaUpdater {
public:
    CSambaUpdater() = default;
    // Frees the port name and the image. The port is closed and the server
    // released by the dialog's exit or the worker's end, not here.
    ~CSambaUpdater();
    CSambaUpdater(const CSambaUpdater&) = delete;
    CSambaUpdater& operator=(const CSambaUpdater&) = delete;

    bool ConnectServer();
    bool FindBootloaderPort();
    int IdentifyChip();

    // Update worker.
    int StartUpdate();
    int RunUpdate();
    bool LoadApplet(const std::filesystem::path& path);
    bool UnlockRegions();
    bool WriteFlash();
    bool VerifyFlash();
    bool LockRegions();
    bool SetGpnvm();

    // Releases the port and the server connection (the dialog's exit and the
    // worker's end).
    void ReleasePortAndServer();

    // Asks a running worker to end at its next monitor command, as a failed
    // step does (the command line's second Ctrl-C). Any thread may call it.
    void RequestStop() { m_stopRequested.store(true, std::memory_order_release); }

    std::int32_t m_chipIndex = -1;
    // The server's error from the last IdentifyChip, so that a front end can
    // tell a failing port from a chip it does not know (both give -1).
    std::int32_t m_identifyError = 0;
    std::atomic<std::uint32_t> m_progress{0};
    std::atomic<std::uint32_t> m_workerState{0};
    std::atomic<std::uint32_t> m_bytesWritten{0};  // image bytes the applet reported written
    std::unique_ptr<std::uint8_t[]> m_firmware;
    std::uint32_t m_firmwareLength = 0;
    std::unique_ptr<char[]> m_portName;
    std::unique_ptr<SambaConnection> m_server;
    std::int32_t m_portHandle = 0;

    // Folder in which the applet paths are looked up; empty: beside the
    // program, then the installed data folder (AppletLookup.h).
    std::filesystem::path m_appletDir;
    // Written by the worker before it publishes its outcome.
    UpdateFailure m_failure;
    // Read the image back from flash after the write, before the regions are
    // locked and the boot bit is set: a write that did not take then fails
    // with the printer still in its ROM monitor.
    bool m_verifyAfterWrite = true;
    // The read-back's own progress (percent), for front ends that show it as
    // a phase of its own; m_progress stays the write's.
    std::atomic<bool> m_verifying{false};
    std::atomic<std::uint32_t> m_verifyProgress{0};
    std::atomic<bool> m_stopRequested{false};

private:
    bool StopDue(const std::string& step);
    bool Fail(std::string step, std::int32_t serverError, std::int32_t appletStatus = 0);
    bool RunAppletCommand(const std::string& step);
    bool WriteWord(std::uint32_t address, std::uint32_t value, const std::string& step);
    bool ReadWord(std::uint32_t address, std::uint32_t* value, const std::string& step);
    bool ReadRegionSize(std::uint32_t* regionSize, const std::string& step);
    bool CommandRegions(std::uint32_t command, const char* name);
};
