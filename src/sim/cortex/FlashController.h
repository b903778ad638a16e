// The chip's enhanced embedded flash controller (EEFC at 0x400E0A00), as the
// applet code running on the emulated core sees it: the four registers, the
// page latch behind the flash addresses, and the commands acting on the
// chip's flash, lock bits and GPNVM bits. Each command costs the time the
// timing model gives it; faults make it misbehave the ways real parts do.
#pragma once

#include "Chip.h"
#include "TimingModel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

constexpr std::uint32_t kEefcBase = 0x400E0A00;
constexpr std::uint32_t kEefcFmr = 0x00, kEefcFcr = 0x04, kEefcFsr = 0x08, kEefcFrr = 0x0C;

// FSR bits.
constexpr std::uint32_t kFsrReady = 1u << 0, kFsrCommandError = 1u << 1, kFsrLockError = 1u << 2,
                        kFsrFlashError = 1u << 3;

enum EefcCommand : std::uint32_t {
    kEefcGetDescriptor = 0x00,
    kEefcWritePage = 0x01,
    kEefcWritePageLock = 0x02,
    kEefcEraseWritePage = 0x03,
    kEefcEraseWritePageLock = 0x04,
    kEefcEraseAll = 0x05,
    kEefcErasePages = 0x07,
    kEefcSetLock = 0x08,
    kEefcClearLock = 0x09,
    kEefcGetLocks = 0x0A,
    kEefcSetGpnvm = 0x0B,
    kEefcClearGpnvm = 0x0C,
    kEefcGetGpnvm = 0x0D,
    kEefcEraseSector = 0x11,
};

// SAM4S: erase-and-write page works only below this offset.
constexpr std::uint32_t kSam4sEraseWriteLimit = 16 * 1024;

struct ControllerFaults {
    std::optional<std::uint32_t> stuckPage;      // this page never changes (SAM4S also reports FLERR)
    std::optional<std::uint32_t> busyFrom;       // from this command on (1 = the first) FRDY never returns
    std::optional<std::uint32_t> stuckLockRegion;  // clearing this region's lock bit does nothing
};

class FlashController {
public:
    FlashController(Chip& chip, const ControllerFaults& faults);

    std::uint32_t ReadRegister(std::uint32_t offset);
    void WriteRegister(std::uint32_t offset, std::uint32_t value);
    // A 32-bit write into the flash address range fills the page latch.
    void WriteLatch(std::uint32_t flashOffset, std::uint32_t value);

    // Device time of the commands since the last call.
    Micros TakeTime();
    // Commands the controller accepted, and commands written while it was
    // busy (lost on a real chip: a sign of an applet that does not wait).
    std::uint32_t Commands() const { return m_commands; }
    std::uint32_t CommandsWhileBusy() const { return m_commandsWhileBusy; }

private:
    struct Result {
        std::uint32_t errors = 0;
        Micros time{0};
    };
    bool IsSam4s() const { return m_chip.Info().pageSize == 512; }
    std::uint32_t PageCount() const { return m_chip.Info().flashSize / m_chip.Info().pageSize; }
    std::uint32_t RegionOfPage(std::uint32_t page) const;
    bool PagesLocked(std::uint32_t first, std::uint32_t count) const;
    Micros PageEraseTime() const;

    Result Execute(std::uint32_t command, std::uint32_t argument);
    Result WritePage(std::uint32_t command, std::uint32_t page);
    Result ErasePages(std::uint32_t argument);
    Result EraseSector(std::uint32_t page);
    Result EraseAll();
    Result SetLock(std::uint32_t page, bool locked);
    Result SetGpnvm(std::uint32_t bit, bool value);
    void Erase(std::uint32_t firstPage, std::uint32_t count);
    void ResultWords(std::vector<std::uint32_t> words);

    Chip& m_chip;
    const ControllerFaults& m_faults;
    std::vector<std::uint8_t> m_latch;
    std::uint32_t m_mode = 0;      // FMR
    std::uint32_t m_status = kFsrReady;
    bool m_finishing = false;      // busy until FSR has been read once
    bool m_hung = false;
    std::vector<std::uint32_t> m_results;  // FRR words still to be read
    std::size_t m_nextResult = 0;
    std::uint32_t m_commands = 0;
    std::uint32_t m_commandsWhileBusy = 0;
    Micros m_time{0};
};

}  // namespace sim
