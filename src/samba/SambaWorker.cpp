// The update worker: loads the two applets into SRAM and drives the flash
// applet through its mailbox (unlock, write, lock, boot-from-flash bit).
#include "SambaUpdater.h"

#include "ModulePath.h"
#include "WorkerThread.h"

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

constexpr std::uint32_t kUpdating = 5;
constexpr std::uint32_t kDeviceError = 4;
constexpr std::uint32_t kSucceeded = 6;

unsigned UpdateThreadProc(void* param)
{
    static_cast<CSambaUpdater*>(param)->RunUpdate();
    return 0;
}

}  // namespace

int CSambaUpdater::StartUpdate()
{
    m_workerState.store(kUpdating, std::memory_order_release);
    m_progress.store(0, std::memory_order_release);
    if (!AfxBeginThread(UpdateThreadProc, this)) {
        // No worker: hand the route back and report the failure as the worker would.
        ReleasePortAndServer();
        m_chipIndex = 255;
        m_workerState.store(kDeviceError, std::memory_order_release);
    }
    return 0;
}

int CSambaUpdater::RunUpdate()
{
    const std::filesystem::path folder = m_appletDir.empty() ? ExecutableDir() : m_appletDir;
    bool ok = m_chipIndex >= 0 && m_chipIndex < 6 && m_firmware != nullptr;
    if (ok) {
        const AppletPaths& row = AppletPathTable[m_chipIndex];
        ok = LoadApplet(folder / row.lowLevelInit) && LoadApplet(folder / row.flash) && UnlockRegions() &&
             WriteFlash() && LockRegions() && SetGpnvm();
    }

    ReleasePortAndServer();
    m_chipIndex = 255;
    // Published last: the dialog may use the route again as soon as it reads this.
    m_workerState.store(ok ? kSucceeded : kDeviceError, std::memory_order_release);
    return 0;
}

bool CSambaUpdater::RunAppletCommand(std::int32_t* status)
{
    std::int32_t error = 0, command = 0;
    m_server->SbGo(m_portHandle, std::int32_t(kAppletAddress), &error);
    if (error == 0)
        m_server->SbReadWord(m_portHandle, &command, std::int32_t(kMailboxCommand), &error);
    if (error == 0)
        m_server->SbReadWord(m_portHandle, status, std::int32_t(kMailboxStatus), &error);
    return error == 0;
}

bool CSambaUpdater::LoadApplet(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> image;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return false;
        std::uint8_t chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            image.insert(image.end(), chunk, chunk + n);
        std::fclose(file);
    }

    std::int32_t error = 0, status = -1;
    m_server->SbWriteBlock(m_portHandle, std::int32_t(kAppletAddress), image.data(), std::int32_t(image.size()),
                           &error);
    if (error == 0)
        m_server->SbWriteWord(m_portHandle, 0, std::int32_t(kMailboxArg0), &error);
    if (error == 0)
        m_server->SbWriteWord(m_portHandle, 0, std::int32_t(kMailboxArg2), &error);
    if (error == 0)
        m_server->SbWriteWord(m_portHandle, std::int32_t(kAppletInit), std::int32_t(kMailboxCommand), &error);
    return error == 0 && RunAppletCommand(&status) && status == 0;
}

// The lock-region size from the initialise results; a size of 0 would make
// the region count a division by zero, so it fails the step.
bool CSambaUpdater::ReadRegionSize(std::uint32_t* regionSize)
{
    std::int32_t error = 0, arg3 = 0;
    m_server->SbReadWord(m_portHandle, &arg3, std::int32_t(kMailboxArg3), &error);
    *regionSize = std::uint32_t(arg3) & 0xFFFF;
    return error == 0 && *regionSize != 0;
}

bool CSambaUpdater::CommandRegions(std::uint32_t command)
{
    std::uint32_t regionSize = 0;
    if (!ReadRegionSize(&regionSize))
        return false;
    const std::uint32_t count = std::uint32_t((std::uint64_t(m_firmwareLength) + regionSize - 1) / regionSize);
    for (std::uint32_t region = 0; region < count; ++region) {
        std::int32_t error = 0, status = -1;
        m_server->SbWriteWord(m_portHandle, std::int32_t(command), std::int32_t(kMailboxCommand), &error);
        if (error == 0)
            m_server->SbWriteWord(m_portHandle, std::int32_t(region), std::int32_t(kMailboxArg0), &error);
        if (error != 0 || !RunAppletCommand(&status) || status != 0)
            return false;
    }
    return true;
}

bool CSambaUpdater::UnlockRegions()
{
    std::int32_t error = 0, flashSize = 0;
    m_server->SbReadWord(m_portHandle, &flashSize, std::int32_t(kMailboxArg0), &error);
    // Unsigned: an image of 2 GiB or more must not pass as a negative length.
    if (error != 0 || std::uint32_t(flashSize) < m_firmwareLength)
        return false;
    return CommandRegions(kAppletUnlock);
}

bool CSambaUpdater::LockRegions()
{
    return CommandRegions(kAppletLock);
}

bool CSambaUpdater::WriteFlash()
{
    std::int32_t error = 0, bufferAddress = 0, bufferSizeWord = 0;
    m_server->SbReadWord(m_portHandle, &bufferAddress, std::int32_t(kMailboxArg1), &error);
    if (error == 0)
        m_server->SbReadWord(m_portHandle, &bufferSizeWord, std::int32_t(kMailboxArg2), &error);
    const std::uint32_t bufferSize = std::uint32_t(bufferSizeWord);
    if (error != 0 || (bufferSize == 0 && m_firmwareLength > 0))
        return false;

    std::uint32_t offset = 0;
    while (offset < m_firmwareLength) {
        const std::uint32_t remaining = m_firmwareLength - offset;
        const std::uint32_t chunk = remaining < bufferSize ? remaining : bufferSize;
        std::int32_t status = -1, written = 0;
        m_server->SbWriteBlock(m_portHandle, bufferAddress, m_firmware.get() + offset, std::int32_t(chunk), &error);
        if (error == 0)
            m_server->SbWriteWord(m_portHandle, std::int32_t(kAppletWrite), std::int32_t(kMailboxCommand), &error);
        if (error == 0)
            m_server->SbWriteWord(m_portHandle, bufferAddress, std::int32_t(kMailboxArg0), &error);
        if (error == 0)
            m_server->SbWriteWord(m_portHandle, std::int32_t(chunk), std::int32_t(kMailboxArg1), &error);
        if (error == 0)
            m_server->SbWriteWord(m_portHandle, std::int32_t(offset), std::int32_t(kMailboxArg2), &error);
        if (error != 0 || !RunAppletCommand(&status))
            return false;
        m_server->SbReadWord(m_portHandle, &written, std::int32_t(kMailboxArg0), &error);
        if (error != 0 || status != 0)
            return false;
        // The next chunk starts where the applet stopped. Nothing written, or
        // more than was sent, is a device fault, not a reason to loop forever.
        if (written <= 0 || std::uint32_t(written) > chunk)
            return false;
        offset += std::uint32_t(written);
        m_progress.store(std::uint32_t(std::uint64_t(offset) * 100 / m_firmwareLength), std::memory_order_release);
    }
    return true;
}

bool CSambaUpdater::SetGpnvm()
{
    std::int32_t error = 0, status = -1;
    m_server->SbWriteWord(m_portHandle, std::int32_t(kAppletGpnvm), std::int32_t(kMailboxCommand), &error);
    if (error == 0)
        m_server->SbWriteWord(m_portHandle, 1, std::int32_t(kMailboxArg0), &error);
    if (error == 0)
        m_server->SbWriteWord(m_portHandle, 1, std::int32_t(kMailboxArg1), &error);
    return error == 0 && RunAppletCommand(&status) && status == 0;
}
