// The worker's jobs besides the update: a dry run that stops before the
// first change, a verify of the flash against the image, and a read of the
// flash; and the reset that may end an update. None but the update changes
// the flash, its lock bits or the GPNVM bits.
#include "SambaUpdater.h"

#include "AppletMailbox.h"
#include "FlashControllerRequests.h"

#include <algorithm>
#include <string>

bool CSambaUpdater::RunJob()
{
    switch (m_job) {
    case SambaJob::DryRun:
        return DryRunSteps();
    case SambaJob::Verify:
        return VerifySteps();
    case SambaJob::Read:
        return ReadSteps();
    case SambaJob::Update:
        break;
    }
    return RunSteps();
}

// Everything the update does before it unlocks the first region: the
// applets loaded and initialised, the image against the flash, the buffer.
bool CSambaUpdater::DryRunSteps()
{
    const AppletPaths& row = AppletPathTable[m_chipIndex];
    const std::filesystem::path folder = AppletFolderOfChip();
    return ReadMonitorStack() &&
           LoadApplet(folder / row.lowLevelInit, true) &&
           LoadApplet(folder / row.flash) &&
           CheckFlashSize() &&
           ReadBufferGeometry();
}

// The flash applet alone: the low-level init would only stop a watchdog, and
// nothing here runs long; a chip whose watchdog cannot be stopped can still
// be checked.
bool CSambaUpdater::VerifySteps()
{
    m_verifying.store(true, std::memory_order_release);
    return ReadMonitorStack() &&
           LoadApplet(AppletFolderOfChip() / AppletPathTable[m_chipIndex].flash) &&
           CheckFlashSize() &&
           ReadBufferGeometry() &&
           VerifyFlash();
}

// The monitor's own block reads, no applet: the size from the chip's flash
// descriptor, in large blocks, with progress.
bool CSambaUpdater::ReadSteps()
{
    FlashDescriptor descriptor;
    if (!ReadFlashDescriptor(&descriptor))
        return false;
    const std::uint32_t length = m_readLength == 0 ? descriptor.flashBytes : m_readLength;
    if (length > descriptor.flashBytes) {
        m_failure.flashSize = descriptor.flashBytes;
        return Refuse({UpdateStep::SizeCheck, "read of " + std::to_string(length) + " bytes"},
                      "the flash holds " + std::to_string(descriptor.flashBytes));
    }
    m_flashRead.assign(length, 0);
    for (std::uint32_t offset = 0; offset < length;) {
        const std::uint32_t block = std::min(kVerifyBlockBytes, length - offset);
        const Step step{UpdateStep::Read, "read at offset " + std::to_string(offset)};
        if (!Check(Mailbox().ReadBlock(kFlashAddress + offset, m_flashRead.data() + offset, block), step))
            return false;
        offset += block;
        m_progress.store(std::uint32_t(std::uint64_t(offset) * 100 / length), std::memory_order_release);
    }
    return true;
}

// Through the monitor's W, which runs from ROM: the chip resets as the word
// lands and says nothing more, and its USB port goes away. That is the end of
// the session, not a failure. A read after it shows that the reset took (and
// that the word left the host before the port is closed): a monitor that
// still answers did not reset.
bool CSambaUpdater::ResetChip()
{
    const Step step{UpdateStep::Reset, "reset of the chip"};
    AppletMailbox mailbox = Mailbox();
    if (!Check(mailbox.WriteWord(kResetControl, kResetProcessorAndPeripherals), step))
        return false;
    const AppletReply after = mailbox.ReadWord(kChipIdRegister);
    if (after.stopped)
        return Check(after, step);
    if (after.serverError == 0)
        return Refuse(step, "the ROM monitor still answers: the chip did not reset");
    m_chipWasReset = true;
    return true;
}
