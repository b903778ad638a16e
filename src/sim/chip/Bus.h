// The chip's register map as both bus masters see it: the host through the
// ROM monitor's read and write commands, and code on the emulated core, reach
// the same memories and registers with the same effects (one flash
// controller, one page latch, one watchdog, the boot ROM and its alias at 0,
// the reset controller).
#pragma once

#include "Chip.h"
#include "sim/cortex/FlashController.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

constexpr std::uint32_t kWatchdogControl = 0x400E1450;  // WDT_CR
constexpr std::uint32_t kWatchdogMode = 0x400E1454;     // WDT_MR
constexpr std::uint32_t kWatchdogStatus = 0x400E1458;   // WDT_SR
constexpr std::uint32_t kWatchdogDisable = 1u << 15;    // WDDIS
constexpr std::uint32_t kResetControl = 0x400E1400;     // RSTC_CR
constexpr std::uint32_t kResetKey = 0xA5u << 24;        // RSTC_CR.KEY: a write without it is ignored
constexpr std::uint32_t kResetProcessor = 1u << 0;      // PROCRST
constexpr std::uint32_t kResetPeripherals = 1u << 2;    // PERRST

enum class Access {
    Done,
    Unmodelled,  // an address the model does not have: reads 0, writes are ignored
    Fault,       // what silicon would get wrong (flash read while busy...): noted on the chip
};

struct BusResult {
    std::uint32_t value = 0;
    Access access = Access::Done;
    std::string why;  // for Unmodelled and Fault: what was accessed
};

class Bus {
public:
    Bus(Chip& chip, FlashController& flash) : m_chip(chip), m_flash(flash) {}

    // Little-endian accesses of 1, 2 or 4 bytes. The host's unmodelled
    // accesses are noted once on the chip (the dump lists them); for the
    // core the caller decides (an unmodelled access hangs it).
    BusResult Read(std::uint32_t address, int size, Master master);
    BusResult Write(std::uint32_t address, std::uint32_t value, int size, Master master);

    Chip& chip() { return m_chip; }

private:
    BusResult ReadMemoryByte(std::uint32_t address, std::optional<std::uint32_t>& flashByte);
    BusResult ReadRegisters(std::uint32_t address, int size, Master master);
    BusResult ReadRegisterWord(std::uint32_t address, Master master);
    BusResult WriteRegisterWord(std::uint32_t address, std::uint32_t value);
    BusResult WriteMemory(std::uint32_t address, std::uint32_t value, int size);
    BusResult WriteResetControl(std::uint32_t value);
    BusResult Noted(BusResult result, Master master);

    Chip& m_chip;
    FlashController& m_flash;
};

}  // namespace sim
