// The ROM-monitor route as one session: the server connection, the bootloader
// port (found by a scan or given by its path), the identified chip, the
// firmware image, and the update worker's progress and outcome. The dialog,
// `verdane-cli flash` and `verdane-cli list` all drive the route through it.
#pragma once

#include "AppletLookup.h"
#include "ChipFacts.h"
#include "ChipIdTable.h"
#include "SambaConnection.h"
#include "UpdateFailure.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Flash as the monitor's reads see it, and how much of it one read brings back.
constexpr std::uint32_t kFlashAddress = 0x00400000;
constexpr std::uint32_t kVerifyBlockBytes = 64 * 1024;

class AppletMailbox;
struct AppletReply;

// Whether a name the server reported is a bootloader port: it contains
// "\USBSERIAL\COM" in any letter case.
bool IsBootloaderPortName(std::string_view name);

// How the update's worker thread is started (the system's worker start).
using WorkerStart = bool (*)(WorkerProc proc, void* param);

// What the worker does with the port. The update writes; the others change
// nothing of the flash, its lock bits or the GPNVM bits.
enum class SambaJob : std::uint8_t {
    Update,  // the whole update
    DryRun,  // the update up to its first change: applets loaded, geometry and buffer read
    Verify,  // the flash against the loaded image (on-chip checksum, else read back)
    Read,    // the flash, or its first ReadLength() bytes, into FlashRead()
};

class CSambaUpdater {
public:
    // factory: where the server connection comes from; empty: our own server.
    explicit CSambaUpdater(SambaServerFactory factory = {});
    // Frees the port name and the image. The port is closed and the server
    // released by the dialog's exit or the worker's end, not here.
    ~CSambaUpdater();
    CSambaUpdater(const CSambaUpdater&) = delete;
    CSambaUpdater& operator=(const CSambaUpdater&) = delete;

    // Seams, before the first connection or update: another server (tests
    // use fakes and the simulator), another thread start.
    void SetServerFactory(SambaServerFactory factory) { m_factory = std::move(factory); }
    void SetWorkerStart(WorkerStart start) { m_workerStart = start; }

    // Discovery; on the UI thread (or the command line's), never while an update runs.
    bool ConnectServer();
    bool FindBootloaderPort();                        // true: its name is in PortName()
    std::vector<MonitorPort> MonitorPorts();          // every one present, beyond the scan's ten slots
    bool OpenPort();                                  // the port FindBootloaderPort found
    bool OpenPort(const std::string& name);           // a port by a name the scan reported
    std::int32_t OpenPath(const std::string& path);   // a port by its system path; a RomMonitorError
    int IdentifyChip();                               // a ChipIdTable row, or kChipNotRecognised
    void ClosePort();
    // Releases the port and the server connection (the dialog's exit and the
    // worker's end).
    void ReleasePortAndServer();

    // The firmware image: the whole chosen file, owned here. Never replaced
    // or freed while an update runs.
    void SetFirmware(std::unique_ptr<std::uint8_t[]> block, std::uint32_t length);
    void FreeFirmware() { SetFirmware(nullptr, 0); }
    const std::uint8_t* Firmware() const { return m_firmware.get(); }
    std::uint32_t FirmwareLength() const { return m_firmwareLength; }

    // Folder in which the applet paths are looked up; empty: beside the
    // program, then the installed data folder (AppletLookup.h).
    void SetAppletDir(std::filesystem::path folder) { m_appletDir = std::move(folder); }
    // The folders the update looks in for the applets, in that order.
    std::vector<std::filesystem::path> AppletSearchFolders() const;
    // The identified chip's applet file the update would not find, so that a
    // front end can refuse to start it: an incomplete installation of this
    // tool, not a fault of the printer. Nothing when both are there, or
    // before a chip is identified.
    std::optional<MissingAppletFile> MissingApplet() const;
    // Check the flash against the image after the write, before the regions
    // are locked and the boot bit is set: a write that did not take then fails
    // with the printer still in its ROM monitor. An applet that offers the
    // checksum command computes a CRC-32 of the flash on the chip (one run);
    // other applets' flash is read back and compared. On unless switched off.
    void SetVerifyAfterWrite(bool verify) { m_verifyAfterWrite = verify; }
    // An image that cannot start on the identified chip (FirmwareImage.h) is
    // refused before anything is written, unless forced (the command line's
    // --force): it is then written and verified, but the boot-from-flash bit
    // is left clear, so the printer comes up in its ROM monitor again.
    void SetForceImage(bool force) { m_forceImage = force; }
    // Why the loaded image cannot start on the identified chip; nothing when
    // it can (or when there is no chip or image yet to judge).
    std::optional<std::string> FirmwareProblem() const;
    // The worker's job (an update unless set); a read of length bytes, 0 for
    // the whole flash.
    void SetJob(SambaJob job, std::uint32_t readLength = 0)
    {
        m_job = job;
        m_readLength = readLength;
    }
    // After a successful update that made the image the boot image, reset the
    // chip through its reset controller: it starts the new firmware, and its
    // ROM monitor's port goes away. Off unless set.
    void SetResetAfterUpdate(bool reset) { m_resetAfterUpdate = reset; }

    // The chip's facts, read on the calling thread with the port open and the
    // chip identified, changing nothing: the unique identifier (our flash
    // applet reads it out, loaded into SRAM for it; an applet that does not
    // offer it leaves it empty), the flash descriptor, the lock bits and the
    // GPNVM bits (the flash controller's get commands through the monitor).
    // False with Failure() set.
    bool ReadChipFacts();
    const ChipFacts& Facts() const { return m_facts; }

    // The update: StartUpdate on the UI thread starts RunUpdate on a worker.
    int StartUpdate();
    int RunUpdate();
    // Asks a running worker to end at its next monitor command, as a failed
    // step does (the command line's second Ctrl-C). Any thread may call it.
    void RequestStop() { m_stopRequested.store(true, std::memory_order_release); }

    // Published by the worker, read by any thread.
    std::uint32_t WorkerState() const { return m_workerState.load(std::memory_order_acquire); }
    std::uint32_t Progress() const { return m_progress.load(std::memory_order_acquire); }
    std::uint32_t BytesWritten() const { return m_bytesWritten.load(std::memory_order_acquire); }
    // The read-back's own progress (percent), for front ends that show it as
    // a phase of its own; Progress() stays the write's.
    bool Verifying() const { return m_verifying.load(std::memory_order_acquire); }
    std::uint32_t VerifyProgress() const { return m_verifyProgress.load(std::memory_order_acquire); }
    // Why the last update failed; written before the outcome is published.
    const UpdateFailure& Failure() const { return m_failure; }
    // The last update wrote a forced image that cannot start, and left the
    // boot-from-flash bit clear; written before the outcome is published.
    bool BootBitLeftClear() const { return m_bootBitLeftClear; }
    // The chip's 128-bit unique identifier as 32 lower-case hex digits, read
    // by the update (when the flash applet is loaded, before anything is
    // written) or by ReadChipFacts; empty when not read (yet, or an applet
    // that does not offer it). Read it once the outcome is published.
    std::string UniqueId() const { return m_uniqueId; }
    // The last update ended by resetting the chip into its new firmware.
    bool ChipWasReset() const { return m_chipWasReset; }
    // What a read job read; moved out, once the outcome is published.
    std::vector<std::uint8_t> TakeFlashRead() { return std::move(m_flashRead); }

    // What discovery found.
    std::int32_t ChipIndex() const { return m_chipIndex; }
    std::uint32_t ChipId() const { return m_chipId; }  // the register value IdentifyChip last read
    // The server's error from the last IdentifyChip, so that a front end can
    // tell a failing port from a chip it does not know (both give -1).
    std::int32_t IdentifyError() const { return m_identifyError; }
    const char* PortName() const { return m_portName.get(); }  // null until a port was found
    std::int32_t PortHandle() const { return m_portHandle; }
    bool HasConnection() const { return m_server != nullptr; }
    bool HoldsServer() const { return m_server != nullptr && m_server->HoldsServer(); }

private:
    // Tests stand in for the worker with it (its published values, no thread).
    friend struct SambaUpdaterTestAccess;

    struct Step {
        UpdateStep id;
        std::string text;
    };

    // Discovery (SambaDiscovery.cpp).
    bool Scan(std::vector<std::string>* names);

    // The update's steps, in the order RunSteps takes them: SambaLoad.cpp
    // (the monitor's stack, the applets), SambaWrite.cpp (size check, buffer,
    // write), SambaProtect.cpp (lock regions, boot bit), SambaVerify.cpp.
    bool RunSteps();
    bool ReadMonitorStack();
    bool LoadApplet(const std::filesystem::path& path, bool lowLevelInit = false);
    bool SendApplet(const std::filesystem::path& path, const Step& step, bool* offersChecksum, bool* offersUniqueId);
    bool ReadUniqueId();
    bool CheckFlashSize();
    bool UnlockRegions();
    bool ReadBufferGeometry();
    bool ClearBootBit();
    bool WriteFlash();
    bool VerifyFlash();
    bool LockRegions();
    bool SetBootBit();
    bool ResetChip();

    // The other jobs (SambaJobs.cpp) and the facts (SambaFacts.cpp).
    bool RunJob();
    bool DryRunSteps();
    bool VerifySteps();
    bool ReadSteps();
    std::filesystem::path AppletFolderOfChip() const;
    bool ReadFlashDescriptor(FlashDescriptor* descriptor);
    bool ReadLockBits();
    bool ReadGpnvmBits();
    bool ControllerCheck(const AppletReply& reply, const Step& step);

    // Their parts.
    bool ForEachRegion(AppletReply (AppletMailbox::*request)(std::uint32_t region), UpdateStep id, const char* name);
    bool WriteBootBit(bool set, const Step& step);
    bool WriteChunk(std::uint32_t offset, std::uint32_t* written);
    bool VerifyByChecksum(bool* matches);
    bool ReadBack(bool checksumDiffered);
    std::uint32_t ImageRegions(std::uint32_t regionSize) const;

    // Every monitor command of the update goes through the mailbox; Check
    // turns its reply into m_failure (a stop, the server's error, the
    // applet's status), Refuse one of our own checks.
    AppletMailbox Mailbox();
    bool Check(const AppletReply& reply, const Step& step);
    bool Fail(const Step& step, std::int32_t serverError, std::int32_t appletStatus = 0);
    bool Refuse(const Step& step, std::string detail = {});
    void EndUpdate(bool ok);

    SambaServerFactory m_factory;
    WorkerStart m_workerStart = AfxBeginThread;

    std::int32_t m_chipIndex = kChipNotRecognised;
    std::uint32_t m_chipId = 0;
    std::int32_t m_identifyError = 0;
    std::atomic<std::uint32_t> m_progress{0};
    std::atomic<std::uint32_t> m_workerState{0};
    std::atomic<std::uint32_t> m_bytesWritten{0};  // image bytes the applet reported written
    std::unique_ptr<std::uint8_t[]> m_firmware;
    std::uint32_t m_firmwareLength = 0;
    std::unique_ptr<char[]> m_portName;
    std::unique_ptr<SambaConnection> m_server;
    std::int32_t m_portHandle = 0;

    std::filesystem::path m_appletDir;
    UpdateFailure m_failure;
    bool m_verifyAfterWrite = true;
    bool m_forceImage = false;
    bool m_bootBitLeftClear = false;
    SambaJob m_job = SambaJob::Update;
    std::uint32_t m_readLength = 0;
    bool m_resetAfterUpdate = false;
    bool m_chipWasReset = false;
    std::string m_uniqueId;
    std::string m_traceName;  // the port as opened, for the trace's notes
    ChipFacts m_facts;
    std::vector<std::uint8_t> m_flashRead;
    std::uint32_t m_sramLimit = 0;     // where our SRAM ends below the monitor's stack; 0: no limit
    bool m_appletChecksum = false;     // the flash applet's file offers the checksum command
    std::uint32_t m_bufferAddress = 0;  // the applet's buffer, as it reported it
    std::uint32_t m_bufferSize = 0;    // the buffer the write used (after the limit)
    std::atomic<bool> m_verifying{false};
    std::atomic<std::uint32_t> m_verifyProgress{0};
    std::atomic<bool> m_stopRequested{false};
};
