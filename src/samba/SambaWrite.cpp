// The update worker's write step: the image in chunks through the applet's
// buffer, which ends below the ROM monitor's stack.
#include "SambaUpdater.h"

#include "MonitorStack.h"

#include <algorithm>
#include <cstdio>

// The buffer the applet offers, cut short where it would reach into the
// monitor's stack.
bool CSambaUpdater::ReadBufferGeometry(std::uint32_t* address, std::uint32_t* size)
{
    const Step write{UpdateStep::Write, "write"};
    if (!ReadWord(kMailboxArg1, address, write) || !ReadWord(kMailboxArg2, size, write))
        return false;
    if (*size == 0 && m_firmwareLength > 0)
        return Refuse(write, "buffer size 0");
    // No SRAM comes near 2 GiB; such a size cannot be a buffer's.
    if (*size > 0x7FFFFFFFu)
        return Refuse(write, "buffer size " + std::to_string(*size));
    const std::uint32_t offered = *size;
    *size = BufferSizeBelow(m_sramLimit, *address, offered, ChipIdTable[m_chipIndex].pageBytes);
    if (*size == 0 && offered != 0) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "the ROM monitor's stack at 0x%08X leaves no room for the buffer",
                      unsigned(m_sramLimit + kMonitorStackMargin));
        return Refuse(write, detail);
    }
    m_bufferSize = *size;
    return true;
}

bool CSambaUpdater::WriteFlash()
{
    std::uint32_t bufferAddress = 0, bufferSize = 0;
    if (!ReadBufferGeometry(&bufferAddress, &bufferSize) || (m_firmwareLength > 0 && !ClearBootBit()))
        return false;

    // 64-bit: an applet's report added to the offset must not wrap around.
    std::uint64_t offset = 0;
    while (offset < m_firmwareLength) {
        const std::uint32_t remaining = m_firmwareLength - std::uint32_t(offset);
        const std::uint32_t chunk = remaining < bufferSize ? remaining : bufferSize;
        const Step step{UpdateStep::Write, "write at offset " + std::to_string(offset)};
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
            return Refuse(step, "applet reported 0 bytes written");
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
