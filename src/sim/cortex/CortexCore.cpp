// The emulated core: Unicorn set up as a Cortex-M with the chip's memory map.
#include "CortexCore.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::uint32_t kRomMapped = 0x1000;  // the part of the ROM the core sees: its vector table and return stub
constexpr std::uint32_t kReturnAddress = kRomBase + 0x200;  // where the monitor's call returns to
constexpr std::uint32_t kPeripheralBase = 0x400E0000;
constexpr std::uint32_t kPeripheralSize = 0x2000;
constexpr std::uint32_t kSystemControlBase = 0xE000E000;  // the core's own registers (CPUID)
constexpr std::uint32_t kSystemControlSize = 0x1000;
// What the monitor holds in r4-r11 while it calls the code; they and the
// stack pointer must come back unchanged.
constexpr std::uint32_t kMonitorRegisterBase = 0x4D4F4E00;  // "MON" and the register number

std::string HexText(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

CortexCore& Core(void* user) { return *static_cast<CortexCore*>(user); }

std::uint64_t OnBusRead(uc_engine*, std::uint64_t offset, unsigned size, void* user)
{
    const auto& window = *static_cast<CortexCore::Window*>(user);
    return window.core->ReadBus(window.base + std::uint32_t(offset), size);
}

void OnBusWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user)
{
    const auto& window = *static_cast<CortexCore::Window*>(user);
    window.core->WriteBus(window.base + std::uint32_t(offset), size, std::uint32_t(value));
}

bool OnInvalidAccess(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* user)
{
    const char* what = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? "fetch" : "access";
    Core(user).Fault(std::string("bus fault: ") + what + " at " + HexText(address));
    return false;
}

void OnBlock(uc_engine*, std::uint64_t, std::uint32_t size, void* user)
{
    Core(user).CountBlock(size);
}

void OnException(uc_engine* uc, std::uint32_t number, void* user)
{
    Core(user).Fault("exception " + std::to_string(number));
    uc_emu_stop(uc);
}

}  // namespace

Micros CoreTime(std::uint64_t cycles)
{
    return Micros(cycles * 1'000'000 / kCoreClockHz);
}

CortexCore::CortexCore(Chip& chip, FlashController& flash, std::uint64_t instructionBudget)
    : m_chip(chip), m_bus(chip, flash), m_budget(instructionBudget)
{
}

CortexCore::~CortexCore()
{
    if (m_uc != nullptr)
        uc_close(m_uc);
}

// The engine is made on the first run: most simulated sessions that never
// run code (and every fuzzing input without a G) need none.
void CortexCore::Open()
{
    if (m_uc != nullptr)
        return;
    Check(uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &m_uc), "uc_open");
    try {
        Map();
    } catch (...) {
        uc_close(m_uc);
        m_uc = nullptr;
        throw;
    }
}

void CortexCore::Check(int error, const char* what) const
{
    if (error != UC_ERR_OK)
        throw std::runtime_error(std::string("emulated core: ") + what + ": " + uc_strerror(uc_err(error)));
}

void CortexCore::Map()
{
    const bool m4 = (m_chip.Info().cpuid >> 4 & 0xFFF) == 0xC24;  // the part number of a Cortex-M4
    Check(uc_ctl_set_cpu_model(m_uc, m4 ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3), "cpu model");
    const std::span<std::uint8_t> sram = m_chip.Sram();
    Check(uc_mem_map_ptr(m_uc, kSramBase, sram.size(), UC_PROT_ALL, sram.data()), "SRAM");
    Check(uc_mem_map(m_uc, kRomBase, kRomMapped, UC_PROT_READ | UC_PROT_EXEC), "ROM");
    MapWindow(0, 0, kFlashBase, "boot alias");
    MapWindow(1, kFlashBase, m_chip.Info().flashSize, "flash");
    MapWindow(2, kPeripheralBase, kPeripheralSize, "peripherals");
    MapWindow(3, kSystemControlBase, kSystemControlSize, "system control");
    uc_hook hook;
    Check(uc_hook_add(m_uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(OnInvalidAccess), this, 1, 0),
          "access hook");
    Check(uc_hook_add(m_uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnException), this, 1, 0),
          "exception hook");
    Check(uc_hook_add(m_uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlock), this, 1, 0), "block hook");
}

void CortexCore::MapWindow(std::size_t index, std::uint32_t base, std::uint32_t size, const char* what)
{
    m_windows[index] = {this, base};
    Window* window = &m_windows[index];
    Check(uc_mmio_map(m_uc, base, size, OnBusRead, window, OnBusWrite, window), what);
}

// The monitor's G: the stack pointer from the vector table, its own values in
// the callee-saved registers, a return address in the ROM.
void CortexCore::PrepareCall(std::uint32_t stack)
{
    std::uint8_t vectors[8];
    for (std::uint32_t i = 0; i < sizeof vectors; ++i)
        vectors[i] = m_chip.RomByte(i);
    uc_mem_write(m_uc, kRomBase, vectors, sizeof vectors);
    const std::uint32_t lr = kReturnAddress | 1, zero = 0;
    for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg)
        uc_reg_write(m_uc, reg, &zero);
    for (int n = 4; n <= 11; ++n) {
        const std::uint32_t value = kMonitorRegisterBase | std::uint32_t(n);
        uc_reg_write(m_uc, UC_ARM_REG_R0 + n, &value);
    }
    uc_reg_write(m_uc, UC_ARM_REG_SP, &stack);
    uc_reg_write(m_uc, UC_ARM_REG_LR, &lr);
    // The monitor may call with interrupts live (a firmware that jumped to
    // it left them so): code that starts flash commands must mask them.
    uc_reg_write(m_uc, UC_ARM_REG_PRIMASK, &zero);
}

bool CortexCore::InterruptsMasked() const
{
    std::uint32_t primask = 0;
    uc_reg_read(m_uc, UC_ARM_REG_PRIMASK, &primask);
    return (primask & 1) != 0;
}

// The monitor goes on with its own r4-r11 and stack after the call: code that
// changed one of them crashes it.
std::string CortexCore::CheckReturn(std::uint32_t stack) const
{
    for (int n = 4; n <= 11; ++n) {
        std::uint32_t value = 0;
        uc_reg_read(m_uc, UC_ARM_REG_R0 + n, &value);
        if (value != (kMonitorRegisterBase | std::uint32_t(n)))
            return "returned with r" + std::to_string(n) + " changed to " + HexText(value);
    }
    std::uint32_t sp = 0;
    uc_reg_read(m_uc, UC_ARM_REG_SP, &sp);
    if (sp != stack)
        return "returned with the stack pointer at " + HexText(sp) + " instead of " + HexText(stack);
    if (InterruptsMasked())
        return "returned with interrupts masked";
    return {};
}

CortexRun CortexCore::Run(std::uint32_t vectorTable)
{
    m_fault.clear();
    m_reset = false;
    const std::uint32_t stack = m_chip.Read(vectorTable, 4), entry = m_chip.Read(vectorTable + 4, 4);
    if ((entry & 1) == 0)
        return {false, false, "entry " + HexText(entry) + " is not Thumb code", Micros(0)};
    Open();
    // The host wrote code into SRAM behind the engine's back: translate anew.
    const std::uint64_t sramEnd = kSramBase + std::uint64_t(m_chip.Info().sramSize);
    uc_ctl_remove_cache(m_uc, kSramBase, sramEnd);
    PrepareCall(stack);
    m_cycles = 0;
    const Micros start = m_chip.Now();
    const uc_err error = uc_emu_start(m_uc, entry, kReturnAddress, 0, m_budget);
    CortexRun run = Finish(error, start);
    if (run.reset)
        return run;
    if (run.returned)
        run.fault = CheckReturn(stack);
    run.returned = run.fault.empty();
    return run;
}

CortexRun CortexCore::Finish(int error, Micros start)
{
    std::uint32_t pc = 0;
    uc_reg_read(m_uc, UC_ARM_REG_PC, &pc);
    CortexRun run;
    run.time = m_chip.Now() - start;
    run.coreTime = CoreTime(m_cycles);
    if (m_reset && m_fault.empty()) {
        run.reset = true;
        return run;
    }
    if (!m_fault.empty())
        run.fault = m_fault;
    else if (error == UC_ERR_INSN_INVALID)
        run.fault = "exception: undefined instruction";
    else if (error != UC_ERR_OK)
        run.fault = uc_strerror(uc_err(error));
    else if (pc != kReturnAddress)
        run.fault = "instruction budget exhausted at " + HexText(pc);
    run.returned = run.fault.empty();
    return run;
}

void CortexCore::Fault(std::string why)
{
    if (m_fault.empty())
        m_fault = std::move(why);
}

// Anything the bus does not carry out as silicon would ends the run.
std::uint64_t CortexCore::ReadBus(std::uint32_t address, unsigned size)
{
    const BusResult result = m_bus.Read(address, int(size), Master::Core);
    if (result.access != Access::Done) {
        Fault(result.why);
        uc_emu_stop(m_uc);
    }
    return result.value;
}

void CortexCore::WriteBus(std::uint32_t address, unsigned size, std::uint32_t value)
{
    // An interrupt taken while a command erases the flash the vector table
    // lies in fetches its vector from erased words.
    if (address == kEefcBase + kEefcFcr && !InterruptsMasked())
        m_chip.NoteFault("flash command FCR " + HexText(value) + " started with interrupts enabled");
    const BusResult result = m_bus.Write(address, value, int(size), Master::Core);
    if (result.access != Access::Done) {
        Fault(result.why);
        uc_emu_stop(m_uc);
    } else if (address == kResetControl && m_chip.ResetPending()) {
        m_reset = true;  // the chip restarts: this code runs no further
        uc_emu_stop(m_uc);
    }
}

}  // namespace sim
