// The chip's enhanced embedded flash controller (EEFC at 0x400E0A00), as both
// bus masters see it (code on the emulated core, and the host through the
// monitor's read and write commands): the four registers, the page latch
// behind the flash addresses, and the commands acting on the chip's flash,
// lock bits and GPNVM bits. A command keeps the controller busy for its time
// in the device clock (Chip::Now); flash may not be read nor the latch written
// until then. FCMDE, FLOCKE and FLERR clear when FSR is read. As strict as
// silicon: the page latch powers up holding noise, and a write or erase
// started with fewer than 6 flash wait states (FMR.FWS) is noted as a fault
// and leaves a wrong bit. Between Start and Stop Read Unique Identifier the
// flash's first 16 bytes read as the chip's unique identifier, FSR reads
// FRDY = 0, and any other flash access or command is a fault (on silicon code
// fetched from flash meanwhile crashes: code reading it runs from SRAM or
// ROM). Faults make it misbehave the ways real parts do.
#pragma once

#include "sim/chip/Chip.h"
#include "sim/chip/TimingModel.h"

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
    kEefcStartReadUniqueId = 0x0E,
    kEefcStopReadUniqueId = 0x0F,
    kEefcEraseSector = 0x11,
};

// The unique identifier's bytes at the flash's start, while it is shown.
constexpr std::uint32_t kUniqueIdBytes = 16;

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

    // A read of FSR that finds a command running answers busy. Code on the
    // core polls FSR in a loop that spins until the command ends: that read
    // moves the device clock on to the end at once, so the spinning costs no
    // emulation; the next read finds FRDY. The host's polls are paced by the
    // monitor's round trips instead.
    std::uint32_t ReadRegister(std::uint32_t offset, Master master = Master::Core);
    void WriteRegister(std::uint32_t offset, std::uint32_t value);
    // A 32-bit write into the flash address range fills the page latch;
    // refused (false, a fault noted on the chip) while a command runs.
    bool WriteLatch(std::uint32_t flashOffset, std::uint32_t value);

    // A command runs (or the controller hangs, or shows the unique
    // identifier): flash reads and latch writes are faults until it ends.
    bool Busy() const;
    // Start Read Unique Identifier ran and Stop has not yet: flash offsets
    // below kUniqueIdBytes read as the identifier.
    bool ReadingUniqueId() const { return m_readingUniqueId; }
    std::uint8_t UniqueIdByte(std::uint32_t flashOffset) const { return m_chip.UniqueId().at(flashOffset); }
    // A processor and peripheral reset: the registers at their reset values,
    // a running command cut off, the unique identifier hidden again.
    void Reset();
    // True when the controller is idle; otherwise notes "what at address" as
    // a fault on the chip and returns false.
    bool CheckIdle(const char* what, std::uint32_t address);
    // Commands the controller accepted, and commands written while it was
    // busy (lost on a real chip: a sign of an applet that does not wait).
    std::uint32_t Commands() const { return m_commands; }
    // Of those, the ones that write, erase, or set or clear a lock or GPNVM bit.
    std::uint32_t ChangingCommands() const { return m_changingCommands; }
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
    bool ProgramsOnlyErasedBlocks(std::uint32_t page, const std::vector<std::uint8_t>& latch);
    Result ErasePages(std::uint32_t argument);
    Result EraseSector(std::uint32_t page);
    Result EraseAll();
    Result SetLock(std::uint32_t page, bool locked);
    Result SetGpnvm(std::uint32_t bit, bool value);
    void CheckWaitStates(std::uint32_t command, std::uint32_t argument);
    void WriteWhileReadingUniqueId(std::uint32_t value);
    void Count(std::uint32_t command);
    void Erase(std::uint32_t firstPage, std::uint32_t count);
    void ResultWords(std::vector<std::uint32_t> words);

    Chip& m_chip;
    const ControllerFaults& m_faults;
    std::vector<std::uint8_t> m_latch;
    std::uint32_t m_mode = 0;      // FMR
    std::uint32_t m_errors = 0;    // FSR's error bits, until FSR is read
    Micros m_busyUntil{0};         // the running command ends then, in the device clock
    std::uint32_t m_running = 0;   // FCR of the last command, for fault texts
    bool m_hung = false;
    bool m_readingUniqueId = false;
    std::vector<std::uint32_t> m_results;  // FRR words still to be read
    std::size_t m_nextResult = 0;
    std::uint32_t m_commands = 0;
    std::uint32_t m_changingCommands = 0;
    std::uint32_t m_commandsWhileBusy = 0;
};

}  // namespace sim
