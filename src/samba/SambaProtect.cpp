// The update worker's steps on the flash's protection: the lock regions the
// image covers, unlocked before the write and locked after it, and the
// boot-from-flash bit.
#include "SambaUpdater.h"

#include "AppletMailbox.h"

#include <string>

bool CSambaUpdater::UnlockRegions()
{
    return ForEachRegion(&AppletMailbox::Unlock, UpdateStep::Unlock, "unlock");
}

bool CSambaUpdater::LockRegions()
{
    return ForEachRegion(&AppletMailbox::Lock, UpdateStep::Lock, "lock");
}

// The lock-region size comes from the initialise results, read afresh for
// each pass; a size of 0 would make the region count a division by zero.
bool CSambaUpdater::ForEachRegion(AppletReply (AppletMailbox::*request)(std::uint32_t region), UpdateStep id,
                                  const char* name)
{
    const Step sizeStep{id, std::string(name) + " of regions"};
    const AppletReply regionSize = Mailbox().ReadLockRegionSize();
    if (!Check(regionSize, sizeStep))
        return false;
    if (regionSize.result == 0)
        return Refuse(sizeStep, "lock-region size 0");
    const std::uint32_t count = ImageRegions(regionSize.result);
    for (std::uint32_t region = 0; region < count; ++region) {
        AppletMailbox mailbox = Mailbox();
        if (!Check((mailbox.*request)(region), {id, std::string(name) + " of region " + std::to_string(region)}))
            return false;
    }
    return true;
}

// A chip may come into its monitor with the bit still set (a firmware that
// jumps to the monitor): cleared before the first write, an update cut short
// leaves a chip that starts in its ROM monitor, never in a half-written flash.
// The command's arguments overwrite the mailbox words 0 and 1, so it runs
// once the initialise results in them have been read. An empty image writes
// nothing: the bit is then only set at the end.
bool CSambaUpdater::ClearBootBit()
{
    return m_firmwareLength == 0 || WriteBootBit(false, {UpdateStep::BootBit, "clear of the boot-from-flash bit"});
}

bool CSambaUpdater::SetBootBit()
{
    return WriteBootBit(true, {UpdateStep::BootBit, "boot-from-flash bit"});
}

bool CSambaUpdater::WriteBootBit(bool set, const Step& step)
{
    return Check(Mailbox().Gpnvm(set, kBootFromFlashBit), step);
}
