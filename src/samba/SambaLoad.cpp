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
    bool offersChecksum = false, offersUniqueId = false;
    if (!SendApplet(path, step, &offersChecksum, &offersUniqueId))
        return false;
    if (!lowLevelInit)
        m_appletChecksum = offersChecksum;
    // Read first: its result takes the mailbox words the initialise results
    // are left in.
    if (!lowLevelInit && offersUniqueId && !ReadUniqueId())
        return false;
    if (Check(Mailbox().Initialise(), step))
        return true;
    if (lowLevelInit && m_failure.appletStatus == std::int32_t(kStatusWatchdogRunning))
        m_failure.detail = "the watchdog is still running: its mode was set before the applet ran";
    if (!lowLevelInit && m_failure.appletStatus == std::int32_t(kStatusGeometry))
        m_failure.detail = "the chip describes another flash than the " + std::string(ChipIdTable[m_chipIndex].name) +
                           "'s: nothing was written";
    return false;
}

// The file into SRAM at the applet address, where the monitor's G runs it;
// what it offers beyond the common commands is noted.
bool CSambaUpdater::SendApplet(const std::filesystem::path& path, const Step& step, bool* offersChecksum,
                              bool* offersUniqueId)
{
    if (ChipRow(m_chipIndex) == nullptr)
        return Refuse(step, "no chip identified");
    const AppletFile applet = ReadAppletFile(path, ChipIdTable[m_chipIndex].sramBytes, m_sramLimit);
    if (!applet.refusal.empty())
        return Refuse(step, applet.refusal);
    *offersChecksum = applet.offersChecksum;
    *offersUniqueId = applet.offersUniqueId;
    return Check(Mailbox().WriteBlock(kAppletAddress, applet.image.get(), applet.length), step);
}

// One run of the applet, which starts the controller's reading out of the
// identifier and stops it again from SRAM with interrupts masked; then its
// four words from the mailbox.
bool CSambaUpdater::ReadUniqueId()
{
    const Step step{UpdateStep::Identify, "read of the chip's unique identifier"};
    AppletMailbox mailbox = Mailbox();
    if (!Check(mailbox.UniqueId(), step))
        return false;
    std::uint32_t words[4] = {};
    for (std::uint32_t n = 0; n < 4; ++n) {
        const AppletReply word = mailbox.ReadUniqueIdWord(n);
        if (!Check(word, step))
            return false;
        words[n] = word.result;
    }
    m_uniqueId = UniqueIdText(words);
    return true;
}
