// The emulated core: Unicorn set up as a Cortex-M with the chip's memory map.
#include "CortexCore.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::uint32_t kRomBase = 0x00800000;
constexpr std::uint32_t kRomSize = 0x1000;
constexpr std::uint32_t kReturnAddress = kRomBase;  // where the monitor's call returns to
constexpr std::uint32_t kPeripheralBase = 0x400E0000;
constexpr std::uint32_t kPeripheralSize = 0x2000;
constexpr std::uint32_t kChipIdExtensionRegister = 0x400E0744;
constexpr std::uint32_t kWatchdogControl = 0x400E1450, kWatchdogStatus = 0x400E1458;

std::string HexText(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

CortexCore& Core(void* user) { return *static_cast<CortexCore*>(user); }

std::uint64_t OnPeripheralRead(uc_engine*, std::uint64_t offset, unsigned size, void* user)
{
    return Core(user).ReadPeripheral(kPeripheralBase + std::uint32_t(offset), size);
}

void OnPeripheralWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user)
{
    Core(user).WritePeripheral(kPeripheralBase + std::uint32_t(offset), size, std::uint32_t(value));
}

std::uint64_t OnFlashRead(uc_engine*, std::uint64_t offset, unsigned size, void* user)
{
    return Core(user).ReadFlash(std::uint32_t(offset), size);
}

void OnFlashWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user)
{
    Core(user).WriteFlash(std::uint32_t(offset), size, std::uint32_t(value));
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
    : m_chip(chip), m_flash(flash), m_budget(instructionBudget)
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
    const bool m4 = m_chip.Info().pageSize == 512;  // SAM4S
    Check(uc_ctl_set_cpu_model(m_uc, m4 ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3), "cpu model");
    const std::span<std::uint8_t> sram = m_chip.Sram();
    Check(uc_mem_map_ptr(m_uc, kSramBase, sram.size(), UC_PROT_ALL, sram.data()), "SRAM");
    Check(uc_mmio_map(m_uc, kFlashBase, m_chip.Info().flashSize, OnFlashRead, this, OnFlashWrite, this), "flash");
    Check(uc_mem_map(m_uc, kRomBase, kRomSize, UC_PROT_READ | UC_PROT_EXEC), "ROM");
    Check(uc_mmio_map(m_uc, kPeripheralBase, kPeripheralSize, OnPeripheralRead, this, OnPeripheralWrite, this),
          "peripherals");
    uc_hook hook;
    Check(uc_hook_add(m_uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(OnInvalidAccess), this, 1, 0),
          "access hook");
    Check(uc_hook_add(m_uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnException), this, 1, 0),
          "exception hook");
    Check(uc_hook_add(m_uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlock), this, 1, 0), "block hook");
}

CortexRun CortexCore::Run(std::uint32_t vectorTable)
{
    m_fault.clear();
    m_flash.TakeTime();
    const std::uint32_t stack = m_chip.Read(vectorTable, 4), entry = m_chip.Read(vectorTable + 4, 4);
    if ((entry & 1) == 0)
        return {false, "entry " + HexText(entry) + " is not Thumb code", Micros(0)};
    Open();
    // The host wrote code into SRAM behind the engine's back: translate anew.
    const std::uint64_t sramEnd = kSramBase + std::uint64_t(m_chip.Info().sramSize);
    uc_ctl_remove_cache(m_uc, kSramBase, sramEnd);
    const std::uint32_t lr = kReturnAddress | 1, zero = 0;
    for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg)
        uc_reg_write(m_uc, reg, &zero);
    uc_reg_write(m_uc, UC_ARM_REG_SP, &stack);
    uc_reg_write(m_uc, UC_ARM_REG_LR, &lr);
    m_cycles = 0;

    const uc_err error = uc_emu_start(m_uc, entry, kReturnAddress, 0, m_budget);
    std::uint32_t pc = 0;
    uc_reg_read(m_uc, UC_ARM_REG_PC, &pc);
    CortexRun run;
    run.time = m_flash.TakeTime();
    run.coreTime = CoreTime(m_cycles);
    if (!m_fault.empty())
        run.fault = m_fault;
    else if (error == UC_ERR_INSN_INVALID)
        run.fault = "exception: undefined instruction";
    else if (error != UC_ERR_OK)
        run.fault = uc_strerror(error);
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

std::uint64_t CortexCore::ReadFlash(std::uint32_t offset, unsigned size) const
{
    return m_chip.Read(kFlashBase + offset, int(size));
}

// The page latch takes 32-bit writes only.
void CortexCore::WriteFlash(std::uint32_t offset, unsigned size, std::uint32_t value)
{
    if (size != 4 || offset % 4 != 0) {
        Fault(std::to_string(size) + "-byte write into flash at " + HexText(kFlashBase + offset));
        uc_emu_stop(m_uc);
        return;
    }
    m_flash.WriteLatch(offset, value);
}

std::uint64_t CortexCore::ReadPeripheral(std::uint32_t address, unsigned size)
{
    if (size == 4 && address == kChipIdRegister)
        return m_chip.Cidr();
    if (size == 4 && address == kChipIdExtensionRegister)
        return 0;
    if (size == 4 && address >= kEefcBase && address < kEefcBase + 0x10 && address % 4 == 0)
        return m_flash.ReadRegister(address - kEefcBase);
    if (size == 4 && address == kWatchdogMode)
        return m_watchdogMode.value_or(0);
    if (size == 4 && address == kWatchdogStatus)
        return 0;
    Fault(std::to_string(size) + "-byte read of an unmodelled peripheral at " + HexText(address));
    uc_emu_stop(m_uc);
    return 0;
}

// Writes to the chip id are ignored as on the chip; anything else that is not
// modelled (the clock controller, for one) ends the run.
void CortexCore::WritePeripheral(std::uint32_t address, unsigned size, std::uint32_t value)
{
    if (size == 4 && address >= kEefcBase && address < kEefcBase + 0x10 && address % 4 == 0) {
        m_flash.WriteRegister(address - kEefcBase, value);
        return;
    }
    if (size == 4 && address == kWatchdogMode) {
        if (!m_watchdogMode)
            m_watchdogMode = value;
        return;
    }
    if (size == 4 && (address == kWatchdogControl || address == kChipIdRegister))
        return;
    Fault(std::to_string(size) + "-byte write of an unmodelled peripheral at " + HexText(address));
    uc_emu_stop(m_uc);
}

}  // namespace sim
