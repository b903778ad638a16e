// The flash controller's commands on the chip model.
#include "FlashController.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

namespace sim {

namespace {

constexpr std::uint32_t kKey = 0x5A;
constexpr std::uint32_t kSmallSector = 8 * 1024;
constexpr std::uint32_t kFirstLargeSector = 16 * 1024;  // SAM4S: 8 KB, 8 KB, 48 KB, then 64 KB sectors
constexpr std::uint32_t kLargeSector = 64 * 1024;
constexpr Micros kSmallSectorErase{80'000};
constexpr Micros kLargeSectorErase{800'000};
constexpr Micros kEraseAllTime{5'000'000};
// Lock and GPNVM bits are flash cells: setting or clearing one costs what
// programming a page does.
constexpr Micros kBitProgram = kPageProgram;
constexpr std::uint32_t kProgramBlock = 16;  // SAM4S programs 128 bits at a time
// FMR.FWS (bits 8-11): programming and erasing need 6 wait states, whatever
// the clock; with fewer, cells may read back wrong.
constexpr std::uint32_t kWaitStatesShift = 8, kWaitStatesMask = 0xF, kProgrammingWaitStates = 6;

bool ChangesFlash(std::uint32_t command)
{
    switch (command) {
    case kEefcWritePage: case kEefcWritePageLock: case kEefcEraseWritePage: case kEefcEraseWritePageLock:
    case kEefcEraseAll: case kEefcErasePages: case kEefcEraseSector:
        return true;
    default:
        return false;
    }
}

bool ChangesBits(std::uint32_t command)
{
    return command == kEefcSetLock || command == kEefcClearLock || command == kEefcSetGpnvm ||
           command == kEefcClearGpnvm;
}

// The latch holds whatever it powered up with until a write empties it:
// code that fills only part of it programs noise.
std::vector<std::uint8_t> PowerOnLatch(std::uint32_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> latch(size);
    std::uint32_t state = seed | 1;
    for (std::uint8_t& byte : latch) {
        state = state * 1664525u + 1013904223u;
        byte = std::uint8_t(state >> 24);
    }
    return latch;
}

}  // namespace

FlashController::FlashController(Chip& chip, const ControllerFaults& faults)
    : m_chip(chip), m_faults(faults), m_latch(PowerOnLatch(chip.Info().pageSize, chip.Cidr()))
{
}

bool FlashController::Busy() const
{
    return m_hung || m_readingUniqueId || m_chip.Now() < m_busyUntil;
}

void FlashController::Reset()
{
    m_mode = 0;
    m_errors = 0;
    m_busyUntil = m_chip.Now();
    m_hung = false;
    m_readingUniqueId = false;
    ResultWords({});
}

bool FlashController::CheckIdle(const char* what, std::uint32_t address)
{
    if (!Busy())
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s at 0x%08X while the flash controller runs FCR 0x%08X", what, address,
                  m_running);
    m_chip.NoteFault(text);
    return false;
}

std::uint32_t FlashController::ReadRegister(std::uint32_t offset, Master master)
{
    switch (offset) {
    case kEefcFmr:
        return m_mode;
    case kEefcFsr:
        if (m_hung)
            return 0;
        if (Busy()) {
            if (master == Master::Core)
                m_chip.AdvanceClockTo(m_busyUntil);
            return 0;
        }
        return kFsrReady | std::exchange(m_errors, 0);
    case kEefcFrr:
        return m_nextResult < m_results.size() ? m_results[m_nextResult++] : 0;
    default:
        return 0;
    }
}

void FlashController::WriteRegister(std::uint32_t offset, std::uint32_t value)
{
    if (offset == kEefcFmr) {
        m_mode = value;
        return;
    }
    if (offset != kEefcFcr)
        return;
    if (m_readingUniqueId && !m_hung)
        return WriteWhileReadingUniqueId(value);
    if (Busy()) {
        ++m_commandsWhileBusy;
        CheckIdle("FCR write (the command is lost)", kEefcBase + kEefcFcr);
        return;
    }
    if (value >> 24 != kKey) {
        m_errors |= kFsrCommandError;
        return;
    }
    ++m_commands;
    m_running = value;
    if (m_faults.busyFrom && m_commands >= *m_faults.busyFrom) {
        m_hung = true;
        return;
    }
    const std::uint32_t command = value & 0xFF, argument = value >> 8 & 0xFFFF;
    if (ChangesFlash(command) || ChangesBits(command))
        ++m_changingCommands;
    Count(command);
    const Result result = Execute(command, argument);
    if (result.errors == 0 && ChangesFlash(command))
        CheckWaitStates(command, argument);
    m_errors = result.errors;
    m_busyUntil = m_chip.Now() + result.time;
}

// Only Stop Read Unique Identifier ends the reading; FRDY comes back at once.
// Anything else written to FCR meanwhile is lost, as while a command runs.
void FlashController::WriteWhileReadingUniqueId(std::uint32_t value)
{
    if (value >> 24 == kKey && (value & 0xFF) == kEefcStopReadUniqueId) {
        ++m_commands;
        m_running = value;
        m_readingUniqueId = false;
        m_errors = 0;
        m_hung = m_faults.busyFrom && m_commands >= *m_faults.busyFrom;
        return;
    }
    ++m_commandsWhileBusy;
    CheckIdle("FCR write (the command is lost)", kEefcBase + kEefcFcr);
}

void FlashController::Count(std::uint32_t command)
{
    FlashCommandCounts& counts = m_chip.FlashCommands();
    switch (command) {
    case kEefcWritePage: case kEefcWritePageLock: case kEefcEraseWritePage: case kEefcEraseWritePageLock:
        ++counts.write;
        break;
    case kEefcEraseAll: case kEefcErasePages: case kEefcEraseSector:
        ++counts.erase;
        break;
    case kEefcSetLock: case kEefcClearLock:
        ++counts.lock;
        break;
    case kEefcSetGpnvm: case kEefcClearGpnvm:
        ++counts.gpnvm;
        break;
    default:
        break;
    }
}

bool FlashController::WriteLatch(std::uint32_t flashOffset, std::uint32_t value)
{
    if (!CheckIdle("page latch write", kFlashBase + flashOffset))
        return false;
    const std::uint32_t at = flashOffset % m_chip.Info().pageSize & ~3u;
    for (std::uint32_t i = 0; i < 4; ++i)
        m_latch[at + i] = std::uint8_t(value >> (8 * i));
    return true;
}

FlashController::Result FlashController::Execute(std::uint32_t command, std::uint32_t argument)
{
    const ChipInfo& info = m_chip.Info();
    switch (command) {
    case kEefcGetDescriptor: {
        std::vector<std::uint32_t> words{m_chip.Cidr(), info.flashSize, info.pageSize, 1, info.flashSize,
                                         info.lockRegionCount};
        words.insert(words.end(), info.lockRegionCount, info.lockRegionSize);
        ResultWords(std::move(words));
        return {};
    }
    case kEefcWritePage: case kEefcWritePageLock: case kEefcEraseWritePage: case kEefcEraseWritePageLock:
        return WritePage(command, argument);
    case kEefcEraseAll:
        return EraseAll();
    case kEefcErasePages:
        return IsSam4s() ? ErasePages(argument) : Result{kFsrCommandError};
    case kEefcEraseSector:
        return IsSam4s() ? EraseSector(argument) : Result{kFsrCommandError};
    case kEefcSetLock: case kEefcClearLock:
        return SetLock(argument, command == kEefcSetLock);
    case kEefcGetLocks: {
        std::vector<std::uint32_t> words((info.lockRegionCount + 31) / 32, 0);
        for (std::uint32_t region = 0; region < info.lockRegionCount; ++region)
            words[region / 32] |= std::uint32_t(m_chip.Locked(region)) << (region % 32);
        ResultWords(std::move(words));
        return {};
    }
    case kEefcSetGpnvm: case kEefcClearGpnvm:
        return SetGpnvm(argument, command == kEefcSetGpnvm);
    case kEefcGetGpnvm: {
        std::uint32_t bits = 0;
        for (std::uint32_t bit = 0; bit < info.gpnvmBits; ++bit)
            bits |= std::uint32_t(m_chip.Gpnvm(bit)) << bit;
        ResultWords({bits});
        return {};
    }
    case kEefcStartReadUniqueId:
        m_readingUniqueId = true;
        return {};
    case kEefcStopReadUniqueId:
        return {};  // not reading it: nothing to stop
    default:
        return {kFsrCommandError};
    }
}

// Write page only clears bits (the page must have been erased); the erasing
// forms set the page to 0xFF first. The latch reads as erased afterwards.
FlashController::Result FlashController::WritePage(std::uint32_t command, std::uint32_t page)
{
    const ChipInfo& info = m_chip.Info();
    const bool erase = command == kEefcEraseWritePage || command == kEefcEraseWritePageLock;
    const bool lock = command == kEefcWritePageLock || command == kEefcEraseWritePageLock;
    if (page >= PageCount() || (erase && IsSam4s() && page * info.pageSize >= kSam4sEraseWriteLimit))
        return {kFsrCommandError};
    if (PagesLocked(page, 1))
        return {kFsrLockError};
    const Micros time = kPageProgram + (erase ? PageEraseTime() : Micros(0));
    std::vector<std::uint8_t> latch(info.pageSize, 0xFF);
    std::swap(latch, m_latch);
    if (m_faults.stuckPage == page)
        return {IsSam4s() ? kFsrFlashError : 0, time};
    if (!erase && IsSam4s() && !ProgramsOnlyErasedBlocks(page, latch))
        return {kFsrFlashError, time};
    const std::uint32_t offset = page * info.pageSize;
    std::vector<std::uint8_t> content(latch);
    if (!erase)
        for (std::uint32_t i = 0; i < info.pageSize; ++i)
            content[i] &= m_chip.Flash()[offset + i];
    m_chip.Program(offset, content);
    if (lock)
        m_chip.SetLocked(RegionOfPage(page), true);
    return {0, time};
}

// SAM4S programs its flash in 16-byte blocks, each at most once between
// erases: a block whose latch bytes are not all 0xFF is programmed, and
// programming it over cells that are not erased would leave it neither old
// nor new. The model refuses the whole page instead, with FLERR, and notes
// the fault, so that a test sees it.
bool FlashController::ProgramsOnlyErasedBlocks(std::uint32_t page, const std::vector<std::uint8_t>& latch)
{
    const std::uint32_t offset = page * m_chip.Info().pageSize;
    const auto erased = [](auto bytes) {
        return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0xFF; });
    };
    for (std::uint32_t at = 0; at < latch.size(); at += kProgramBlock) {
        const std::span<const std::uint8_t> wanted(latch.data() + at, kProgramBlock);
        if (erased(wanted) || erased(m_chip.Flash().subspan(offset + at, kProgramBlock)))
            continue;
        char text[160];
        std::snprintf(text, sizeof text,
                      "write page %u programs the 16-byte block at 0x%08X, which is not erased (refused)", page,
                      kFlashBase + offset + at);
        m_chip.NoteFault(text);
        return false;
    }
    return true;
}

// FARG bits 1:0 give the count (4, 8, 16 or 32 pages), the rest the first
// page, aligned to the count.
FlashController::Result FlashController::ErasePages(std::uint32_t argument)
{
    const std::uint32_t count = 4u << (argument & 3), first = argument & ~3u;
    if (first % count != 0 || first >= PageCount() || count > PageCount() - first)
        return {kFsrCommandError};
    if (PagesLocked(first, count))
        return {kFsrLockError};
    Erase(first, count);
    return {0, PageEraseTime() * count};
}

FlashController::Result FlashController::EraseSector(std::uint32_t page)
{
    const std::uint32_t pageSize = m_chip.Info().pageSize;
    if (page >= PageCount())
        return {kFsrCommandError};
    const std::uint32_t offset = page * pageSize;
    std::uint32_t start = offset - offset % kLargeSector, size = kLargeSector;
    if (offset < kFirstLargeSector)
        start = offset - offset % kSmallSector, size = kSmallSector;
    else if (offset < kLargeSector)
        start = kFirstLargeSector, size = kLargeSector - kFirstLargeSector;
    size = std::min(size, m_chip.Info().flashSize - start);
    if (PagesLocked(start / pageSize, size / pageSize))
        return {kFsrLockError};
    Erase(start / pageSize, size / pageSize);
    return {0, size == kSmallSector ? kSmallSectorErase : kLargeSectorErase};
}

FlashController::Result FlashController::EraseAll()
{
    if (PagesLocked(0, PageCount()))
        return {kFsrLockError};
    Erase(0, PageCount());
    return {0, kEraseAllTime};
}

// FARG is a page of the region.
FlashController::Result FlashController::SetLock(std::uint32_t page, bool locked)
{
    if (page >= PageCount())
        return {kFsrCommandError};
    const std::uint32_t region = RegionOfPage(page);
    if (locked || m_faults.stuckLockRegion != region)
        m_chip.SetLocked(region, locked);
    return {0, kBitProgram};
}

FlashController::Result FlashController::SetGpnvm(std::uint32_t bit, bool value)
{
    if (bit >= m_chip.Info().gpnvmBits)
        return {kFsrCommandError};
    m_chip.SetGpnvm(bit, value);
    return {0, kBitProgram};
}

void FlashController::Erase(std::uint32_t firstPage, std::uint32_t count)
{
    const std::uint32_t pageSize = m_chip.Info().pageSize;
    for (std::uint32_t page = firstPage; page < firstPage + count; ++page)
        if (m_faults.stuckPage != page)
            m_chip.Program(page * pageSize, std::vector<std::uint8_t>(pageSize, 0xFF));
}

// Programming with too few wait states: noted, and one bit of the first byte
// the command changed comes out wrong, as it may on silicon.
void FlashController::CheckWaitStates(std::uint32_t command, std::uint32_t argument)
{
    const std::uint32_t waitStates = m_mode >> kWaitStatesShift & kWaitStatesMask;
    if (waitStates >= kProgrammingWaitStates)
        return;
    char text[128];
    std::snprintf(text, sizeof text, "FCR 0x%08X started with FMR.FWS %u: programming needs %u wait states",
                  m_running, unsigned(waitStates), unsigned(kProgrammingWaitStates));
    m_chip.NoteFault(text);
    std::uint32_t page = argument;
    if (command == kEefcErasePages)
        page = argument & ~3u;
    else if (command == kEefcEraseAll)
        page = 0;
    const std::uint32_t offset = page * m_chip.Info().pageSize;
    const std::uint8_t wrong[1] = {std::uint8_t(m_chip.Flash()[offset] ^ 1)};
    m_chip.Program(offset, wrong);
}

void FlashController::ResultWords(std::vector<std::uint32_t> words)
{
    m_results = std::move(words);
    m_nextResult = 0;
}

std::uint32_t FlashController::RegionOfPage(std::uint32_t page) const
{
    return page * m_chip.Info().pageSize / m_chip.Info().lockRegionSize;
}

bool FlashController::PagesLocked(std::uint32_t first, std::uint32_t count) const
{
    const std::uint32_t pageSize = m_chip.Info().pageSize;
    return m_chip.RangeLocked(first * pageSize, count * pageSize);
}

// The chip table gives the time to erase one erase unit: a page its share.
Micros FlashController::PageEraseTime() const
{
    const ChipInfo& info = m_chip.Info();
    return Micros(std::uint64_t(info.eraseMicros) * info.pageSize / info.eraseUnit);
}

}  // namespace sim
