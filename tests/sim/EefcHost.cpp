// The stand-alone host's requests and its update procedure.
#include "EefcHost.h"

#include <algorithm>
#include <cstdio>

namespace simtest {

namespace {

// The key sits in the top byte of every FCR write. Command builds the word as kKey | argument << 8
// | command; for example, kClearLock on page 64 gives 0x5A004009.
constexpr std::uint32_t kKey = 0x5Au << 24;
// FSR bit 0 is ready. Any bit under kErrors (bits 1 to 3) makes Update treat the command as
// failed.
constexpr std::uint32_t kFrdy = 1, kErrors = 0xE;
constexpr std::uint32_t kWritePage = 0x01, kEraseWritePage = 0x03, kErasePages = 0x07, kSetLock = 0x08,
                        kClearLock = 0x09, kSetGpnvm = 0x0B;
constexpr std::uint32_t kFlashBase = 0x00400000;

// Vector table (stack 0x20001000, entry +8), then: ldr r0, src; ldr r1, dst;
// ldr r2, count; loop: ldr r3, [r0], #4; str r3, [r1], #4; subs r2, #1;
// bne loop; dsb; bx lr; and the three parameter words at +0x20.
constexpr std::uint8_t kCopyCode[] = {
    0x00, 0x10, 0x00, 0x20, 0x09, 0x08, 0x00, 0x20, 0x05, 0x48, 0x06, 0x49, 0x06, 0x4A, 0x50, 0xF8,
    0x04, 0x3B, 0x41, 0xF8, 0x04, 0x3B, 0x01, 0x3A, 0xF9, 0xD1, 0xBF, 0xF3, 0x4F, 0x8F, 0x70, 0x47,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// FillLatch writes the copy routine's three parameter words here before each G.
constexpr std::uint32_t kCopySource = EefcHost::kCopyRoutine + 0x20;
constexpr std::uint32_t kCopyTarget = kCopySource + 4, kCopyWords = kCopySource + 8;

// Uppercase hex with no prefix and no padding, as the monitor requests are built; for example,
// 0x400E0A08 gives "400E0A08". Sixteen bytes hold the eight digits and the terminator.
std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

}  // namespace

// The two-byte answer to N# is read first. The copy routine must be in SRAM before any FillLatch
// runs it.
void EefcHost::Start()
{
    m_link("N#", 2);
    SendBlock(kCopyRoutine, kCopyCode);
}

std::uint32_t EefcHost::Read(std::uint32_t address)
{
    // The four reply bytes are little-endian. The loop walks from the last byte down, so reply[0]
    // lands lowest: "\x01\x02\x03\x04" gives 0x04030201.
    const std::string reply = m_link("w" + Hex(address) + ",4#", 4);
    std::uint32_t value = 0;
    for (std::size_t i = reply.size(); i-- > 0;)
        value = value << 8 | std::uint8_t(reply[i]);
    // A short reply, for example from a silent device, reads as 0, which cannot be told apart from
    // a stored 0.
    return reply.size() == 4 ? value : 0;
}

void EefcHost::Write(std::uint32_t address, std::uint32_t value)
{
    m_link("W" + Hex(address) + "," + Hex(value) + "#", 0);
}

void EefcHost::SendBlock(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    // The header carries the address and the byte count in hex. The raw bytes follow as a separate
    // request, and neither request expects a reply.
    m_link("S" + Hex(address) + "," + Hex(std::uint32_t(bytes.size())) + "#", 0);
    m_link(std::string(bytes.begin(), bytes.end()), 0);
}

// Each poll is one monitor round trip. When FRDY never comes in kMaxPolls reads, the result is 0,
// which Update's check counts as a failure. busyPolls is set only on success, to the number of
// reads made before the ready one.
std::uint32_t EefcHost::Command(std::uint32_t command, std::uint32_t argument, int* busyPolls)
{
    Write(kFcr, kKey | argument << 8 | command);
    for (int polls = 0; polls < kMaxPolls; ++polls) {
        const std::uint32_t fsr = Read(kFsr);
        if (fsr & kFrdy) {
            if (busyPolls)
                *busyPolls = polls;
            return fsr;
        }
    }
    return 0;
}

void EefcHost::FillLatch(std::uint32_t page, std::span<const std::uint8_t> bytes)
{
    // The bytes go to SRAM first; the routine then copies bytes.size()/4 words to the page's flash
    // address, which fills the latch. For example, page 3 with 512-byte pages targets 0x00400600.
    SendBlock(kStaging, bytes);
    Write(kCopySource, kStaging);
    Write(kCopyTarget, kFlashBase + page * m_plan.pageSize);
    Write(kCopyWords, std::uint32_t(bytes.size() / 4));
    m_link("G" + Hex(kCopyRoutine) + "#", 0);
}

// The rest of the last page is written as 0xFF.
std::uint32_t EefcHost::ProgramPage(std::uint32_t page, std::span<const std::uint8_t> image)
{
    // The caller must keep offset below image.size(); Update does, because pages is the image size
    // rounded up. For example, a 1000-byte image with 256-byte pages has 4 pages, and page 3
    // copies 232 bytes, leaving 24 as 0xFF.
    const std::uint32_t offset = page * m_plan.pageSize;
    std::vector<std::uint8_t> bytes(m_plan.pageSize, 0xFF);
    std::copy_n(image.begin() + offset, std::min<std::size_t>(m_plan.pageSize, image.size() - offset), bytes.begin());
    FillLatch(page, bytes);
    // When pages were erased in groups beforehand, a plain write is enough; otherwise one command
    // erases and writes the page.
    return Command(m_plan.erasePagesFirst ? kWritePage : kEraseWritePage, page);
}

// The or-ed 0x100 to 0x500 tags the failing stage (unlock, erase, program, boot bit, lock) on top
// of the FSR. A zero return means every step saw FRDY with no error bit.
std::uint32_t EefcHost::Update(std::span<const std::uint8_t> image)
{
    Write(kFmr, 6u << 8);  // programming needs 6 flash wait states whatever the clock
    const auto size = std::uint32_t(image.size());
    const std::uint32_t regionPages = m_plan.lockRegionSize / m_plan.pageSize;
    // Both counts round up. For example, 8192-byte regions and 512-byte pages give regionPages 16,
    // and a 17161-byte image gives 3 regions and 34 pages.
    const std::uint32_t regions = (size + m_plan.lockRegionSize - 1) / m_plan.lockRegionSize;
    const std::uint32_t pages = (size + m_plan.pageSize - 1) / m_plan.pageSize;
    // This also catches Command's 0 on timeout, because FRDY is clear in it.
    auto failed = [](std::uint32_t fsr) { return (fsr & kFrdy) == 0 || (fsr & kErrors) != 0; };
    for (std::uint32_t region = 0; region < regions; ++region)
        if (const std::uint32_t fsr = Command(kClearLock, region * regionPages); failed(fsr))
            return fsr | 0x100;
    for (std::uint32_t page = 0; page < pages; ++page) {
        // Erasing only on multiples of 16 keeps the groups from overlapping. A 34-page image
        // erases at pages 0, 16 and 32, so the last group reaches past the image.
        if (m_plan.erasePagesFirst && page % 16 == 0)
            if (const std::uint32_t fsr = Command(kErasePages, page | 2); failed(fsr))  // 16 pages
                return fsr | 0x200;
        if (const std::uint32_t fsr = ProgramPage(page, image); failed(fsr))
            return fsr | 0x300;
    }
    if (const std::uint32_t fsr = Command(kSetGpnvm, 1); failed(fsr))
        return fsr | 0x400;
    // Locking uses the same start pages as unlocking, so only the regions the image touches end up
    // locked.
    for (std::uint32_t region = 0; region < regions; ++region)
        if (const std::uint32_t fsr = Command(kSetLock, region * regionPages); failed(fsr))
            return fsr | 0x500;
    return 0;
}

}  // namespace simtest
