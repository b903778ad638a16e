// The update worker's verify step: the flash against the image, by a CRC-32
// that our applet computes on the chip, or by reading the flash back.
#include "SambaUpdater.h"

#include "AppletMailbox.h"
#include "Crc32.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Switched off, the flash is taken as written (a verify job always checks).
bool CSambaUpdater::VerifyFlash()
{
    if (!m_verifyAfterWrite && m_job != SambaJob::Verify)
        return true;
    m_verifying.store(true, std::memory_order_release);
    // The checksum's tables need the start of the buffer.
    if (!m_appletChecksum || m_bufferSize < kChecksumScratchBytes || m_firmwareLength == 0)
        return ReadBack(false);
    bool matches = false;
    if (!VerifyByChecksum(&matches))
        return false;
    if (matches) {
        m_verifyProgress.store(100, std::memory_order_release);
        return true;
    }
    // Only a difference costs a read-back: it names the first wrong byte.
    return ReadBack(true);
}

// One run over the whole image; *matches says whether the flash's CRC-32 is
// the image's.
bool CSambaUpdater::VerifyByChecksum(bool* matches)
{
    const AppletReply reply = Mailbox().Checksum(0, m_firmwareLength);
    if (!Check(reply, {UpdateStep::Verify, "verify by checksum"}))
        return false;
    const std::uint32_t crc = reply.result;
    const std::uint32_t expected = Crc32({m_firmware.get(), m_firmwareLength});
    *matches = crc == expected;
    if (!*matches) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "the flash's CRC-32 is 0x%08X, the image's 0x%08X", unsigned(crc),
                      unsigned(expected));
        m_failure.detail = detail;
    }
    return true;
}

// Reads the image back from flash in large blocks and compares; the first
// differing byte names the step. After a checksum that differed, a read-back
// that finds every byte right still fails: the checksum's finding stands.
bool CSambaUpdater::ReadBack(bool checksumDiffered)
{
    std::vector<std::uint8_t> block(std::min(kVerifyBlockBytes, m_firmwareLength));
    for (std::uint32_t offset = 0; offset < m_firmwareLength;) {
        const std::uint32_t length = std::min(kVerifyBlockBytes, m_firmwareLength - offset);
        const Step step{UpdateStep::Verify, "verify at offset " + std::to_string(offset)};
        if (!Check(Mailbox().ReadBlock(kFlashAddress + offset, block.data(), length), step))
            return false;
        const std::uint8_t* image = m_firmware.get() + offset;
        const auto differs = std::mismatch(block.begin(), block.begin() + length, image);
        if (differs.first != block.begin() + length) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "the flash holds 0x%02X where the image has 0x%02X",
                          unsigned(*differs.first), unsigned(*differs.second));
            m_failure.detail = detail;
            const auto at = offset + std::uint32_t(differs.first - block.begin());
            m_failure.firstDifference = at;
            return Fail({UpdateStep::Verify, "verify at offset " + std::to_string(at)}, 0);
        }
        offset += length;
        m_verifyProgress.store(std::uint32_t(std::uint64_t(offset) * 100 / m_firmwareLength),
                               std::memory_order_release);
    }
    return !checksumDiffered || Fail({UpdateStep::Verify, "verify by checksum"}, 0);
}
