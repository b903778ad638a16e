// An emulated Cortex-M3 (SAM3S) or Cortex-M4 (SAM4S) core on the Unicorn
// engine, running code in the simulated chip's SRAM the way the ROM monitor's
// G does: stack pointer from the word at the address, a call to the Thumb
// entry in the next word, until the code returns.
//
// Memory map: SRAM (the chip's own bytes), the boot ROM, and through the
// chip's Bus (the same register map the host's monitor commands reach): the
// boot alias at 0, flash (reads; 32-bit writes fill the controller's page
// latch), chip id, flash controller, watchdog and CPUID. Anything else, an
// exception, a run over the instruction budget, or a return with a
// callee-saved register, the stack pointer or the interrupt mask changed is
// a fault (a write to the reset controller that resets the chip ends the run
// too, without one): on a real chip the code would hang or crash the ROM, and the
// monitor would never answer again. Calls start with interrupts enabled, as
// a monitor entered from a firmware may have them; a flash command started
// so is noted as a fault on the chip.
#pragma once

#include "sim/chip/Bus.h"
#include "sim/chip/Chip.h"
#include "FlashController.h"
#include "sim/chip/TimingModel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct uc_struct;

namespace sim {

// Instructions one G may run: far more than a write of a whole buffer takes.
constexpr std::uint64_t kDefaultInstructionBudget = 200'000'000;
// The core's own time: the ROM monitor leaves the core on the main clock, the
// 12 MHz crystal (the slowest clock it can serve USB from, so the model errs
// on the slow side), and a 16-bit instruction is counted as one cycle and a
// 32-bit one as two (loads, taken branches and flash wait states average out
// to about that on the Cortex-M3/M4).
constexpr std::uint64_t kCoreClockHz = 12'000'000;
Micros CoreTime(std::uint64_t cycles);

struct CortexRun {
    bool returned = false;  // the code came back to the monitor
    bool reset = false;     // the code reset the chip (through the reset controller): no return, no fault
    std::string fault;      // why not, when it did not, and did not reset the chip
    Micros time{0};         // device time during the run: the flash commands it waited for
    Micros coreTime{0};     // the instructions' own time (see kCoreClockHz)
};

class CortexCore {
public:
    CortexCore(Chip& chip, FlashController& flash, std::uint64_t instructionBudget = kDefaultInstructionBudget);
    ~CortexCore();
    CortexCore(const CortexCore&) = delete;
    CortexCore& operator=(const CortexCore&) = delete;

    // Throws std::runtime_error when the engine cannot be set up.
    CortexRun Run(std::uint32_t vectorTable);

    // WDT_MR as first written; it takes one write after reset.
    std::optional<std::uint32_t> WatchdogMode() const { return m_chip.WatchdogMode(); }
    // WDT_MR as written before any code of ours ran (a monitor, or a firmware
    // that jumped to it, used up its one write): later writes are ignored.
    void PresetWatchdogMode(std::uint32_t mode) { m_chip.WriteWatchdogMode(mode); }
    // For the block hook: a translated block of this many bytes of code ran.
    void CountBlock(std::uint32_t bytes) { m_cycles += bytes / 2; }

    // For the memory callbacks: an access through the chip's bus.
    std::uint64_t ReadBus(std::uint32_t address, unsigned size);
    void WriteBus(std::uint32_t address, unsigned size, std::uint32_t value);
    void Fault(std::string why);
    // PRIMASK set: the code masked interrupts.
    bool InterruptsMasked() const;

    // A window of the address map that reaches the bus.
    struct Window {
        CortexCore* core;
        std::uint32_t base;
    };

private:
    void Open();
    void Map();
    void MapWindow(std::size_t index, std::uint32_t base, std::uint32_t size, const char* what);
    void Check(int error, const char* what) const;
    void PrepareCall(std::uint32_t stack);
    std::string CheckReturn(std::uint32_t stack) const;
    CortexRun Finish(int error, Micros start);

    Chip& m_chip;
    Bus m_bus;
    std::uint64_t m_budget;
    uc_struct* m_uc = nullptr;
    std::string m_fault;
    bool m_reset = false;
    std::array<Window, 4> m_windows{};
    std::uint64_t m_cycles = 0;
};

}  // namespace sim
