// The chip's facts, read without changing it: the unique identifier through
// our flash applet (the flash cannot be read while the controller shows it,
// see applets/src/flash.c), the rest through the monitor's own reads and
// writes of the flash controller.
#include "SambaUpdater.h"

#include "AppletMailbox.h"
#include "FlashControllerRequests.h"

#include <cstdio>

bool CSambaUpdater::ReadChipFacts()
{
    m_failure = {};
    m_facts = {};
    m_uniqueId.clear();
    m_sramLimit = 0;
    m_stopRequested.store(false, std::memory_order_release);
    if (ChipRow(m_chipIndex) == nullptr)
        return Refuse({UpdateStep::Identify, "chip identification"});
    const std::filesystem::path flash = AppletFolderOfChip() / AppletPathTable[m_chipIndex].flash;
    bool offersChecksum = false, offersUniqueId = false;
    if (!ReadFlashDescriptor(&m_facts.flash) || !ReadLockBits() || !ReadGpnvmBits() || !ReadMonitorStack() ||
        !SendApplet(flash, {UpdateStep::AppletLoad, "load of applet " + flash.filename().string()}, &offersChecksum,
                    &offersUniqueId) ||
        (offersUniqueId && !ReadUniqueId()))
        return false;
    m_facts.uniqueId = m_uniqueId;
    return true;
}

// A failing call as the device's failure; the controller's own refusal, or
// its never becoming ready, as one of our checks with its FSR in words.
bool CSambaUpdater::ControllerCheck(const AppletReply& reply, const Step& step)
{
    if (reply.stopped || reply.serverError != 0)
        return Check(reply, step);
    if (reply.status == kControllerBusy)
        return Refuse(step, "the flash controller stays busy");
    if (reply.status != 0) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "the flash controller answered FSR 0x%08X", unsigned(reply.result));
        return Refuse(step, detail);
    }
    return true;
}

bool CSambaUpdater::ReadFlashDescriptor(FlashDescriptor* descriptor)
{
    const Step step{UpdateStep::Read, "read of the flash descriptor"};
    AppletMailbox mailbox = Mailbox();
    *descriptor = {};
    if (!ControllerCheck(FlashControllerRequests(mailbox).GetFlashDescriptor(descriptor), step))
        return false;
    if (descriptor->flashBytes == 0 || descriptor->pageBytes == 0 || descriptor->planeBytes.empty() ||
        descriptor->lockRegionBytes.empty())
        return Refuse(step, "the flash controller's descriptor describes no flash");
    return true;
}

bool CSambaUpdater::ReadLockBits()
{
    AppletMailbox mailbox = Mailbox();
    const auto regions = std::uint32_t(m_facts.flash.lockRegionBytes.size());
    return ControllerCheck(FlashControllerRequests(mailbox).GetLockBits(regions, &m_facts.locked),
                           {UpdateStep::Read, "read of the lock bits"});
}

bool CSambaUpdater::ReadGpnvmBits()
{
    AppletMailbox mailbox = Mailbox();
    return ControllerCheck(FlashControllerRequests(mailbox).GetGpnvmBits(&m_facts.gpnvm),
                           {UpdateStep::Read, "read of the GPNVM bits"});
}
