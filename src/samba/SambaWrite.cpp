// The update worker's image steps: the chunked write through the applet's
// buffer, and the read-back that compares flash with the image.
#include "SambaUpdater.h"

#include <algorithm>
#include <cstdio>
#include <vector>

bool CSambaUpdater::WriteFlash()
{
    const Step write{UpdateStep::Write, "write"};
    std::uint32_t bufferAddress = 0, bufferSize = 0;
    if (!ReadWord(kMailboxArg1, &bufferAddress, write) || !ReadWord(kMailboxArg2, &bufferSize, write))
        return false;
    if (bufferSize == 0 && m_firmwareLength > 0)
        return Refuse(write, "buffer size 0");
    // No SRAM comes near 2 GiB; such a size cannot be a buffer's.
    if (bufferSize > 0x7FFFFFFFu)
        return Refuse(write, "buffer size " + std::to_string(bufferSize));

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

// Reads the image back from flash in large blocks and compares; the first
// differing byte names the step.
bool CSambaUpdater::VerifyFlash()
{
    m_verifying.store(true, std::memory_order_release);
    std::vector<std::uint8_t> block(std::min(kVerifyBlockBytes, m_firmwareLength));
    for (std::uint32_t offset = 0; offset < m_firmwareLength;) {
        const std::uint32_t length = std::min(kVerifyBlockBytes, m_firmwareLength - offset);
        const Step step{UpdateStep::Verify, "verify at offset " + std::to_string(offset)};
        if (StopDue(step))
            return false;
        std::int32_t error = 0;
        m_server->SbReadBlock(m_portHandle, std::int32_t(kFlashAddress + offset), block.data(), std::int32_t(length),
                              &error);
        if (error != 0)
            return Fail(step, error);
        const std::uint8_t* image = m_firmware.get() + offset;
        const auto differs = std::mismatch(block.begin(), block.begin() + length, image);
        if (differs.first != block.begin() + length) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "the flash holds 0x%02X where the image has 0x%02X",
                          unsigned(*differs.first), unsigned(*differs.second));
            m_failure.detail = detail;
            const auto at = offset + std::uint32_t(differs.first - block.begin());
            return Fail({UpdateStep::Verify, "verify at offset " + std::to_string(at)}, 0);
        }
        offset += length;
        m_verifyProgress.store(std::uint32_t(std::uint64_t(offset) * 100 / m_firmwareLength),
                               std::memory_order_release);
    }
    return true;
}
