// The update worker: loads the two applets into SRAM and drives the flash
// applet through its mailbox (unlock, write, lock, boot-from-flash bit).
#include "SambaUpdater.h"

#include "UpdateState.h"

#include "AppletLookup.h"
#include "FirmwareFile.h"
#include "ModulePath.h"
#include "WorkerThread.h"

#include <algorithm>
#include <cstdio>
#include <vector>

const AppletPaths AppletPathTable[6] = {
    {"tcl_lib/at91sam3s2-ek/applet-lowlevelinit-sam3s2.bin", "tcl_lib/at91sam3s2-ek/applet-flash-sam3s2.bin"},
    {"tcl_lib/at91sam3s4-ek/applet-lowlevelinit-sam3s4.bin", "tcl_lib/at91sam3s4-ek/applet-flash-sam3s4.bin"},
    {"tcl_lib/at91sam3s8-ek/applet-lowlevelinit-sam3s8.bin", "tcl_lib/at91sam3s8-ek/applet-flash-sam3s8.bin"},
    {"tcl_lib/at91sam4s2-ek/applet-lowlevelinit-sam4s2.bin", "tcl_lib/at91sam4s2-ek/applet-flash-sam4s2.bin"},
    {"tcl_lib/at91sam4s4-ek/applet-lowlevelinit-sam4s4.bin", "tcl_lib/at91sam4s4-ek/applet-flash-sam4s4.bin"},
    {"tcl_lib/at91sam4s8-ek/applet-lowlevelinit-sam4s8.bin", "tcl_lib/at91sam4s8-ek/applet-flash-sam4s8.bin"},
};

namespace {

// SRAM of each ChipIdTable row. An applet is written at the applet address
// and must end inside SRAM, which starts at kSramAddress.
constexpr std::uint32_t kSramAddress = 0x20000000;
constexpr std::uint32_t kSramBytes[6] = {32 * 1024, 48 * 1024, 64 * 1024, 64 * 1024, 64 * 1024, 128 * 1024};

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
    if (!AfxBeginThread(UpdateThreadProc, this)) {
        // No worker: hand the route back and report the failure as the worker would.
        m_failure.step = "start of the update thread";
        ReleasePortAndServer();
        m_chipIndex = 255;
        m_workerState.store(DeviceError, std::memory_order_release);
    }
    return 0;
}

int CSambaUpdater::RunUpdate()
{
    bool ok = false;
    if (m_chipIndex < 0 || m_chipIndex >= 6)
        Fail("chip identification", 0);
    else if (m_firmware == nullptr)
        Fail("firmware image", 0);  // never an update without a loaded block
    else {
        const AppletPaths& row = AppletPathTable[m_chipIndex];
        const std::filesystem::path folder = AppletFolder(AppletFolders(m_appletDir, ExecutableDir()), row);
        ok = LoadApplet(folder / row.lowLevelInit) && LoadApplet(folder / row.flash) && UnlockRegions() &&
             WriteFlash() && (!m_verifyAfterWrite || VerifyFlash()) && LockRegions() && SetGpnvm();
    }

    ReleasePortAndServer();
    m_chipIndex = 255;
    // Published last: the dialog may use the route again as soon as it reads this.
    m_workerState.store(ok ? Succeeded : DeviceError, std::memory_order_release);
    return 0;
}

bool CSambaUpdater::Fail(std::string step, std::int32_t serverError, std::int32_t appletStatus)
{
    m_failure.step = std::move(step);
    m_failure.serverError = serverError;
    m_failure.appletStatus = appletStatus;
    return false;
}

// Checked before every monitor command: a stop between two commands leaves
// the monitor idle and the port ready for the next update.
bool CSambaUpdater::StopDue(const std::string& step)
{
    if (!m_stopRequested.load(std::memory_order_acquire))
        return false;
    m_failure.stopped = true;
    Fail(step, 0);
    return true;
}

bool CSambaUpdater::WriteWord(std::uint32_t address, std::uint32_t value, const std::string& step)
{
    if (StopDue(step))
        return false;
    std::int32_t error = 0;
    m_server->SbWriteWord(m_portHandle, std::int32_t(value), std::int32_t(address), &error);
    return error == 0 || Fail(step, error);
}

bool CSambaUpdater::ReadWord(std::uint32_t address, std::uint32_t* value, const std::string& step)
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
bool CSambaUpdater::RunAppletCommand(const std::string& step)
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

bool CSambaUpdater::LoadApplet(const std::filesystem::path& path)
{
    const std::string step = "load of applet " + path.filename().string();
    // Read as firmware files are: a regular file only, and whole, or not at all.
    FirmwareFile file;
    std::unique_ptr<std::uint8_t[]> image;
    if (m_chipIndex < 0 || m_chipIndex >= 6)
        return Fail(step + " (no chip identified)", 0);
    if (file.Open(path.string()) != 0)
        return Fail(step + " (file missing)", 0);
    // Checked before reading: an empty file runs whatever SRAM holds, and a
    // large one would overwrite the monitor's own memory or miss SRAM.
    const std::uint32_t room = kSramBytes[m_chipIndex] - (kAppletAddress - kSramAddress);
    if (file.Length() == 0)
        return Fail(step + " (file empty)", 0);
    if (file.Length() > room)
        return Fail(step + " (file of " + std::to_string(file.Length()) + " bytes does not fit the " +
                        std::to_string(room) + " bytes of SRAM past the applet address)",
                    0);
    if (file.ReadAll(&image) != 0)
        return Fail(step + " (file unreadable)", 0);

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
bool CSambaUpdater::ReadRegionSize(std::uint32_t* regionSize, const std::string& step)
{
    std::uint32_t arg3 = 0;
    if (!ReadWord(kMailboxArg3, &arg3, step))
        return false;
    *regionSize = arg3 & 0xFFFF;
    return *regionSize != 0 || Fail(step + " (lock-region size 0)", 0);
}

bool CSambaUpdater::CommandRegions(std::uint32_t command, const char* name)
{
    std::uint32_t regionSize = 0;
    if (!ReadRegionSize(&regionSize, std::string(name) + " of regions"))
        return false;
    const auto count = std::uint32_t((std::uint64_t(m_firmwareLength) + regionSize - 1) / regionSize);
    for (std::uint32_t region = 0; region < count; ++region) {
        const std::string step = std::string(name) + " of region " + std::to_string(region);
        if (!WriteWord(kMailboxCommand, command, step) || !WriteWord(kMailboxArg0, region, step) ||
            !RunAppletCommand(step))
            return false;
    }
    return true;
}

bool CSambaUpdater::UnlockRegions()
{
    std::uint32_t flashSize = 0;
    if (!ReadWord(kMailboxArg0, &flashSize, "size check"))
        return false;
    m_failure.flashSize = flashSize;
    // Unsigned: an image of 2 GiB or more must not pass as a negative length.
    if (flashSize < m_firmwareLength)
        return Fail("size check", 0);
    return CommandRegions(kAppletUnlock, "unlock");
}

bool CSambaUpdater::LockRegions()
{
    return CommandRegions(kAppletLock, "lock");
}

bool CSambaUpdater::WriteFlash()
{
    std::uint32_t bufferAddress = 0, bufferSize = 0;
    if (!ReadWord(kMailboxArg1, &bufferAddress, "write") || !ReadWord(kMailboxArg2, &bufferSize, "write"))
        return false;
    if (bufferSize == 0 && m_firmwareLength > 0)
        return Fail("write (buffer size 0)", 0);
    // No SRAM comes near 2 GiB; such a size cannot be a buffer's.
    if (bufferSize > 0x7FFFFFFFu)
        return Fail("write (buffer size " + std::to_string(bufferSize) + ")", 0);

    // 64-bit: an applet's report added to the offset must not wrap around.
    std::uint64_t offset = 0;
    while (offset < m_firmwareLength) {
        const std::uint32_t remaining = m_firmwareLength - std::uint32_t(offset);
        const std::uint32_t chunk = remaining < bufferSize ? remaining : bufferSize;
        const std::string step = "write at offset " + std::to_string(offset);
        std::int32_t error = 0;
        if (StopDue(step))
            return false;
        m_server->SbWriteBlock(m_portHandle, std::int32_t(bufferAddress), m_firmware.get() + offset,
                               std::int32_t(chunk), &error);
        if (error != 0)
            return Fail(step, error);
        std::uint32_t written = 0;
        if (!WriteWord(kMailboxCommand, kAppletWrite, step) || !WriteWord(kMailboxArg0, bufferAddress, step) ||
            !WriteWord(kMailboxArg1, chunk, step) || !WriteWord(kMailboxArg2, std::uint32_t(offset), step) ||
            !RunAppletCommand(step) || !ReadWord(kMailboxArg0, &written, step))
            return false;
        // Nothing written would repeat this chunk for ever.
        if (written == 0)
            return Fail(step + " (applet reported 0 bytes written)", 0);
        // The next chunk starts where the applet stopped. That may lie past the
        // bytes sent: an applet may write on to the end of a page or sector
        // from its buffer, and the read-back judges what landed.
        offset += written;
        const std::uint64_t done = std::min<std::uint64_t>(offset, m_firmwareLength);
        m_bytesWritten.store(std::uint32_t(done), std::memory_order_release);
        m_progress.store(std::uint32_t(done * 100 / m_firmwareLength), std::memory_order_release);
    }
    return true;
}

// Reads the image back from flash in large blocks and compares; the first
// differing byte names the step.
bool CSambaUpdater::VerifyFlash()
{
    m_verifying.store(true, std::memory_order_release);
    std::vector<std::uint8_t> block(std::min(kVerifyBlockBytes, m_firmwareLength));
    for (std::uint32_t offset = 0; offset < m_firmwareLength;) {
        const std::uint32_t length = std::min(kVerifyBlockBytes, m_firmwareLength - offset);
        if (StopDue("verify at offset " + std::to_string(offset)))
            return false;
        std::int32_t error = 0;
        m_server->SbReadBlock(m_portHandle, std::int32_t(kFlashAddress + offset), block.data(), std::int32_t(length),
                              &error);
        if (error != 0)
            return Fail("verify at offset " + std::to_string(offset), error);
        const std::uint8_t* image = m_firmware.get() + offset;
        const auto differs = std::mismatch(block.begin(), block.begin() + length, image);
        if (differs.first != block.begin() + length) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "the flash holds 0x%02X where the image has 0x%02X",
                          unsigned(*differs.first), unsigned(*differs.second));
            m_failure.detail = detail;
            return Fail("verify at offset " + std::to_string(offset + (differs.first - block.begin())), 0);
        }
        offset += length;
        m_verifyProgress.store(std::uint32_t(std::uint64_t(offset) * 100 / m_firmwareLength),
                               std::memory_order_release);
    }
    return true;
}

bool CSambaUpdater::SetGpnvm()
{
    const std::string step = "boot-from-flash bit";
    return WriteWord(kMailboxCommand, kAppletGpnvm, step) && WriteWord(kMailboxArg0, 1, step) &&
           WriteWord(kMailboxArg1, 1, step) && RunAppletCommand(step);
}
