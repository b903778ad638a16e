// The update worker's first steps: the ROM monitor's stack, which bounds the
// SRAM we may use, and the two applets loaded there and initialised.
#include "SambaUpdater.h"

#include "AppletFile.h"
#include "AppletMailbox.h"
#include "MonitorStack.h"
#include "platform/ModulePath.h"

std::vector<std::filesystem::path> CSambaUpdater::AppletSearchFolders() const
{
    return AppletFolders(m_appletDir, ExecutableDir());
}

std::optional<MissingAppletFile> CSambaUpdater::MissingApplet() const
{
    if (ChipRow(m_chipIndex) == nullptr)
        return std::nullopt;
    return FindMissingApplet(AppletSearchFolders(), AppletPathTable[m_chipIndex]);
}

// The monitor's initial stack pointer, from the boot ROM's vector table, before
// anything is written into SRAM: the applet and its buffer must stay below it.
bool CSambaUpdater::ReadMonitorStack()
{
    const AppletReply romStack = Mailbox().ReadWord(kRomVectorTable);
    if (!Check(romStack, {UpdateStep::AppletLoad, "read of the ROM monitor's stack pointer"}))
        return false;
    m_sramLimit = SramLimitBelowStack(romStack.result, kAppletAddress, ChipIdTable[m_chipIndex].sramBytes);
    return true;
}

bool CSambaUpdater::LoadApplet(const std::filesystem::path& path, bool lowLevelInit)
{
    const Step step{UpdateStep::AppletLoad, "load of applet " + path.filename().string()};
    if (ChipRow(m_chipIndex) == nullptr)
        return Refuse(step, "no chip identified");
    const AppletFile applet = ReadAppletFile(path, ChipIdTable[m_chipIndex].sramBytes, m_sramLimit);
    if (!applet.refusal.empty())
        return Refuse(step, applet.refusal);
    if (!lowLevelInit)
        m_appletChecksum = applet.offersChecksum;

    AppletMailbox mailbox = Mailbox();
    if (!Check(mailbox.WriteBlock(kAppletAddress, applet.image.get(), applet.length), step))
        return false;
    if (Check(mailbox.Initialise(), step))
        return true;
    if (lowLevelInit && m_failure.appletStatus == std::int32_t(kStatusWatchdogRunning))
        m_failure.detail = "the watchdog is still running: its mode was set before the applet ran";
    if (!lowLevelInit && m_failure.appletStatus == std::int32_t(kStatusGeometry))
        m_failure.detail = "the chip describes another flash than the " + std::string(ChipIdTable[m_chipIndex].name) +
                           "'s: nothing was written";
    return false;
}
