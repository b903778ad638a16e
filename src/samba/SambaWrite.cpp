// The update worker's write: the image against the flash size, then in chunks
// through the applet's buffer, which ends below the ROM monitor's stack.
#include "SambaUpdater.h"

#include "AppletMailbox.h"
#include "MonitorStack.h"

#include <algorithm>
#include <cstdio>

bool CSambaUpdater::CheckFlashSize()
{
    const Step sizeCheck{UpdateStep::SizeCheck, "size check"};
    const AppletReply flashSize = Mailbox().ReadFlashSize();
    if (!Check(flashSize, sizeCheck))
        return false;
    m_failure.flashSize = flashSize.result;
    // Unsigned: an image of 2 GiB or more must not pass as a negative length.
    return flashSize.result >= m_firmwareLength || Refuse(sizeCheck);
}

// The buffer the applet offers, cut short where it would reach into the
// monitor's stack.
bool CSambaUpdater::ReadBufferGeometry()
{
    const Step write{UpdateStep::Write, "write"};
    AppletMailbox mailbox = Mailbox();
    const AppletReply address = mailbox.ReadBufferAddress();
    if (!Check(address, write))
        return false;
    const AppletReply size = mailbox.ReadBufferSize();
    if (!Check(size, write))
        return false;
    const std::uint32_t offered = size.result;
    if (offered == 0 && m_firmwareLength > 0)
        return Refuse(write, "buffer size 0");
    // No SRAM comes near 2 GiB; such a size cannot be a buffer's.
    if (offered > 0x7FFFFFFFu)
        return Refuse(write, "buffer size " + std::to_string(offered));
    m_bufferAddress = address.result;
    m_bufferSize = BufferSizeBelow(m_sramLimit, m_bufferAddress, offered, ChipIdTable[m_chipIndex].pageBytes);
    if (m_bufferSize == 0 && offered != 0) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "the ROM monitor's stack at 0x%08X leaves no room for the buffer",
                      unsigned(m_sramLimit + kMonitorStackMargin));
        return Refuse(write, detail);
    }
    return true;
}

bool CSambaUpdater::WriteFlash()
{
    // 64-bit: an applet's report added to the offset must not wrap around.
    std::uint64_t offset = 0;
    while (offset < m_firmwareLength) {
        std::uint32_t written = 0;
        if (!WriteChunk(std::uint32_t(offset), &written))
            return false;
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

// The image from offset on, as much as the buffer holds; *written: what the
// applet reports it wrote.
bool CSambaUpdater::WriteChunk(std::uint32_t offset, std::uint32_t* written)
{
    const std::uint32_t chunk = std::min(m_firmwareLength - offset, m_bufferSize);
    const Step step{UpdateStep::Write, "write at offset " + std::to_string(offset)};
    AppletMailbox mailbox = Mailbox();
    if (!Check(mailbox.WriteBlock(m_bufferAddress, m_firmware.get() + offset, chunk), step))
        return false;
    const AppletReply reply = mailbox.Write(m_bufferAddress, chunk, offset);
    if (!Check(reply, step))
        return false;
    // Nothing written would repeat this chunk for ever.
    if (reply.result == 0)
        return Refuse(step, "applet reported 0 bytes written");
    *written = reply.result;
    return true;
}
