// The update worker: loads the two applets into SRAM and drives the flash
// applet through its mailbox (unlock, write, lock, boot-from-flash bit).
#include "SambaUpdater.h"

#include "UpdateState.h"

#include "AppletLookup.h"
#include "platform/FirmwareFile.h"
#include "platform/ModulePath.h"
#include "MonitorStack.h"

#include <cstdio>

#include <string>

namespace {

// An applet is written at the applet address and must end inside SRAM,
// which starts here.
constexpr std::uint32_t kSramAddress = 0x20000000;

std::uint32_t WordOf(const std::uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
}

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
    m_sramLimit = 0;
    m_appletChecksum = false;
    m_bufferSize = 0;
    if (ChipRow(m_chipIndex) == nullptr)
        Refuse({UpdateStep::Identify, "chip identification"});
    else if (m_firmware == nullptr)
        Refuse({UpdateStep::Image, "firmware image"});  // never an update without a loaded block
    else {
        const AppletPaths& row = AppletPathTable[m_chipIndex];
        const std::filesystem::path folder = AppletFolder(AppletFolders(m_appletDir, ExecutableDir()), row);
        ok = ReadMonitorStack() && LoadApplet(folder / row.lowLevelInit, true) && LoadApplet(folder / row.flash) &&
             UnlockRegions() && WriteFlash() && (!m_verifyAfterWrite || VerifyFlash()) && LockRegions() &&
             SetGpnvm();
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

// The monitor's initial stack pointer, from the boot ROM's vector table, before
// anything is written into SRAM: the applet and its buffer must stay below it.
bool CSambaUpdater::ReadMonitorStack()
{
    std::uint32_t romStack = 0;
    if (!ReadWord(kRomVectorTable, &romStack, {UpdateStep::AppletLoad, "read of the ROM monitor's stack pointer"}))
        return false;
    m_sramLimit = SramLimitBelowStack(romStack, kAppletAddress, ChipIdTable[m_chipIndex].sramBytes);
    return true;
}

// The image and the stack it brings (vector word 0, when in SRAM) must end
// below the monitor's stack with room to spare.
bool CSambaUpdater::CheckAppletBelowStack(const Step& step, const std::uint8_t* image, std::uint32_t length)
{
    if (m_sramLimit == 0)
        return true;
    const std::uint32_t stack = length >= 4 ? WordOf(image) : 0;
    std::uint64_t end = std::uint64_t(kAppletAddress) + length;
    if (stack > kSramAddress && stack > end)
        end = stack;
    if (end <= m_sramLimit)
        return true;
    char detail[96];
    std::snprintf(detail, sizeof detail, "the ROM monitor's stack at 0x%08X leaves no room for it",
                  unsigned(m_sramLimit + kMonitorStackMargin));
    return Refuse(step, detail);
}

bool CSambaUpdater::LoadApplet(const std::filesystem::path& path, bool lowLevelInit)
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
    if (!CheckAppletBelowStack(step, image.get(), file.Length()))
        return false;
    if (!lowLevelInit)
        m_appletChecksum = file.Length() >= kAppletMarkOffset + 8 &&
                           WordOf(image.get() + kAppletMarkOffset) == kAppletMark &&
                           (WordOf(image.get() + kAppletMarkOffset + 4) & kAppletFeatureChecksum) != 0;

    std::int32_t error = 0;
    if (StopDue(step))
        return false;
    m_server->SbWriteBlock(m_portHandle, std::int32_t(kAppletAddress), image.get(), std::int32_t(file.Length()),
                           &error);
    if (error != 0)
        return Fail(step, error);
    if (WriteWord(kMailboxArg0, 0, step) && WriteWord(kMailboxArg2, 0, step) &&
        WriteWord(kMailboxCommand, kAppletInit, step) && RunAppletCommand(step))
        return true;
    if (lowLevelInit && m_failure.appletStatus == std::int32_t(kStatusWatchdogRunning))
        m_failure.detail = "the watchdog is still running: its mode was set before the applet ran";
    return false;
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
    return SetBootBit(true, {UpdateStep::BootBit, "boot-from-flash bit"});
}

// A chip may come into its monitor with the bit still set (a firmware that
// jumps to the monitor): cleared before the first write, an update cut short
// leaves a chip that starts in its ROM monitor, never in a half-written flash.
// The command's arguments overwrite the mailbox words 0 and 1, so it runs
// once the initialise results in them have been read.
bool CSambaUpdater::ClearBootBit()
{
    return SetBootBit(false, {UpdateStep::BootBit, "clear of the boot-from-flash bit"});
}

// GPNVM bit 1 selects the boot: 1 from flash, 0 the ROM monitor.
bool CSambaUpdater::SetBootBit(bool set, const Step& step)
{
    return WriteWord(kMailboxCommand, kAppletGpnvm, step) && WriteWord(kMailboxArg0, set ? 1 : 0, step) &&
           WriteWord(kMailboxArg1, 1, step) && RunAppletCommand(step);
}
