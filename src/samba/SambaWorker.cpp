// The update worker: loads the two applets into SRAM and drives the flash
// applet through its mailbox (unlock, write, lock, boot-from-flash bit).
#include "SambaUpdater.h"

#include "UpdateState.h"

#include "AppletLookup.h"
#include "FirmwareFile.h"
#include "ModulePath.h"

#include <string>

namespace {

// An applet is written at the applet address and must end inside SRAM,
// which starts here.
constexpr std::uint32_t kSramAddress = 0x20000000;

unsigned UpdateThreadProc(void* param)
{
    static_cast<CSambaUpdater*>(param)->RunUpdate();
    return 0;
}

}  // namespace

int CSambaUpdater::StartUpdate()
{
    m_failure = {};
    m_workerState.store(Updating, std::memory_order_release);
    m_progress.store(0, std::memory_order_release);
    m_verifying.store(false, std::memory_order_release);
    m_verifyProgress.store(0, std::memory_order_release);
    m_bytesWritten.store(0, std::memory_order_release);
    m_stopRequested.store(false, std::memory_order_release);
    if (!m_workerStart(UpdateThreadProc, this)) {
        // No worker: hand the route back and report the failure as the worker would.
        m_failure.step = UpdateStep::ThreadStart;
        m_failure.kind = FailureKind::System;
        m_failure.text = "start of the update thread";
        EndUpdate(false);
    }
    return 0;
}

int CSambaUpdater::RunUpdate()
{
    bool ok = false;
    if (ChipRow(m_chipIndex) == nullptr)
        Refuse({UpdateStep::Identify, "chip identification"});
    else if (m_firmware == nullptr)
        Refuse({UpdateStep::Image, "firmware image"});  // never an update without a loaded block
    else {
        const AppletPaths& row = AppletPathTable[m_chipIndex];
        const std::filesystem::path folder = AppletFolder(AppletFolders(m_appletDir, ExecutableDir()), row);
        ok = LoadApplet(folder / row.lowLevelInit) && LoadApplet(folder / row.flash) && UnlockRegions() &&
             WriteFlash() && (!m_verifyAfterWrite || VerifyFlash()) && LockRegions() && SetGpnvm();
    }
    EndUpdate(ok);
    return 0;
}

void CSambaUpdater::EndUpdate(bool ok)
{
    ReleasePortAndServer();
    m_chipIndex = kNoChip;
    // Published last: the dialog may use the route again as soon as it reads this.
    m_workerState.store(ok ? Succeeded : DeviceError, std::memory_order_release);
}

bool CSambaUpdater::Fail(const Step& step, std::int32_t serverError, std::int32_t appletStatus)
{
    m_failure.step = step.id;
    m_failure.text = step.text;
    m_failure.serverError = serverError;
    m_failure.appletStatus = appletStatus;
    m_failure.kind = serverError != 0 ? FailureKind::Device : appletStatus != 0 ? FailureKind::Applet
                                                                              : FailureKind::Check;
    return false;
}

// One of our own checks ends the update; the detail, if any, joins the step's text.
bool CSambaUpdater::Refuse(const Step& step, std::string detail)
{
    return Fail({step.id, detail.empty() ? step.text : step.text + " (" + detail + ")"}, 0);
}

// Checked before every monitor command: a stop between two commands leaves
// the monitor idle and the port ready for the next update.
bool CSambaUpdater::StopDue(const Step& step)
{
    if (!m_stopRequested.load(std::memory_order_acquire))
        return false;
    Fail(step, 0);
    m_failure.kind = FailureKind::Stopped;
    return true;
}

bool CSambaUpdater::WriteWord(std::uint32_t address, std::uint32_t value, const Step& step)
{
    if (StopDue(step))
        return false;
    std::int32_t error = 0;
    m_server->SbWriteWord(m_portHandle, std::int32_t(value), std::int32_t(address), &error);
    return error == 0 || Fail(step, error);
}

bool CSambaUpdater::ReadWord(std::uint32_t address, std::uint32_t* value, const Step& step)
{
    if (StopDue(step))
        return false;
    std::int32_t error = 0, word = 0;
    m_server->SbReadWord(m_portHandle, &word, std::int32_t(address), &error);
    *value = std::uint32_t(word);
    return error == 0 || Fail(step, error);
}

// Runs the applet on the command in its mailbox; true when its status is 0.
// The read of the command word is answered only once the applet is back, so
// its failure counts as the run's.
bool CSambaUpdater::RunAppletCommand(const Step& step)
{
    if (StopDue(step))
        return false;
    std::int32_t error = 0, word = 0;
    m_server->SbGo(m_portHandle, std::int32_t(kAppletAddress), &error);
    if (error == 0)
        m_server->SbReadWord(m_portHandle, &word, std::int32_t(kMailboxCommand), &error);
    if (error != 0) {
        m_failure.whileRunning = true;
        return Fail(step, error);
    }
    std::uint32_t status = 0;
    if (!ReadWord(kMailboxStatus, &status, step))
        return false;
    return status == 0 || Fail(step, 0, std::int32_t(status));
}

// Checked before reading: an empty file runs whatever SRAM holds, and a
// large one would overwrite the monitor's own memory or miss SRAM.
bool CSambaUpdater::CheckAppletFile(const Step& step, std::uint32_t length)
{
    const std::uint32_t room = ChipIdTable[m_chipIndex].sramBytes - (kAppletAddress - kSramAddress);
    if (length == 0)
        return Refuse(step, "file empty");
    if (length > room)
        return Refuse(step, "file of " + std::to_string(length) + " bytes does not fit the " + std::to_string(room) +
                                " bytes of SRAM past the applet address");
    return true;
}

bool CSambaUpdater::LoadApplet(const std::filesystem::path& path)
{
    const Step step{UpdateStep::AppletLoad, "load of applet " + path.filename().string()};
    // Read as firmware files are: a regular file only, and whole, or not at all.
    FirmwareFile file;
    std::unique_ptr<std::uint8_t[]> image;
    if (ChipRow(m_chipIndex) == nullptr)
        return Refuse(step, "no chip identified");
    if (file.Open(path.string()) != 0)
        return Refuse(step, "file missing");
    if (!CheckAppletFile(step, file.Length()))
        return false;
    if (file.ReadAll(&image) != 0)
        return Refuse(step, "file unreadable");

    std::int32_t error = 0;
    if (StopDue(step))
        return false;
    m_server->SbWriteBlock(m_portHandle, std::int32_t(kAppletAddress), image.get(), std::int32_t(file.Length()),
                           &error);
    if (error != 0)
        return Fail(step, error);
    return WriteWord(kMailboxArg0, 0, step) && WriteWord(kMailboxArg2, 0, step) &&
           WriteWord(kMailboxCommand, kAppletInit, step) && RunAppletCommand(step);
}

// The lock-region size from the initialise results; a size of 0 would make
// the region count a division by zero, so it fails the step.
bool CSambaUpdater::ReadRegionSize(std::uint32_t* regionSize, const Step& step)
{
    std::uint32_t arg3 = 0;
    if (!ReadWord(kMailboxArg3, &arg3, step))
        return false;
    *regionSize = arg3 & 0xFFFF;
    return *regionSize != 0 || Refuse(step, "lock-region size 0");
}

bool CSambaUpdater::CommandRegions(std::uint32_t command, UpdateStep id, const char* name)
{
    std::uint32_t regionSize = 0;
    if (!ReadRegionSize(&regionSize, {id, std::string(name) + " of regions"}))
        return false;
    const auto count = std::uint32_t((std::uint64_t(m_firmwareLength) + regionSize - 1) / regionSize);
    for (std::uint32_t region = 0; region < count; ++region) {
        const Step step{id, std::string(name) + " of region " + std::to_string(region)};
        if (!WriteWord(kMailboxCommand, command, step) || !WriteWord(kMailboxArg0, region, step) ||
            !RunAppletCommand(step))
            return false;
    }
    return true;
}

bool CSambaUpdater::UnlockRegions()
{
    const Step sizeCheck{UpdateStep::SizeCheck, "size check"};
    std::uint32_t flashSize = 0;
    if (!ReadWord(kMailboxArg0, &flashSize, sizeCheck))
        return false;
    m_failure.flashSize = flashSize;
    // Unsigned: an image of 2 GiB or more must not pass as a negative length.
    if (flashSize < m_firmwareLength)
        return Refuse(sizeCheck);
    return CommandRegions(kAppletUnlock, UpdateStep::Unlock, "unlock");
}

bool CSambaUpdater::LockRegions()
{
    return CommandRegions(kAppletLock, UpdateStep::Lock, "lock");
}

bool CSambaUpdater::SetGpnvm()
{
    const Step step{UpdateStep::BootBit, "boot-from-flash bit"};
    return WriteWord(kMailboxCommand, kAppletGpnvm, step) && WriteWord(kMailboxArg0, 1, step) &&
           WriteWord(kMailboxArg1, 1, step) && RunAppletCommand(step);
}
