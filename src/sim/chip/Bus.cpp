// Address decoding for both bus masters.
#include "Bus.h"

#include <cstdio>
#include <optional>

namespace sim {

namespace {

constexpr std::uint32_t kPeripheralStart = 0x40000000, kPeripheralEnd = 0x60000000;
constexpr std::uint32_t kSystemStart = 0xE0000000;

bool Inside(std::uint32_t address, std::uint32_t base, std::uint32_t size)
{
    return address >= base && address - base < size;
}

bool IsRegister(std::uint32_t address)
{
    return (address >= kPeripheralStart && address < kPeripheralEnd) || address >= kSystemStart;
}

std::string Describe(const char* verb, int size, std::uint32_t address)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d-byte %s of an unmodelled %s at 0x%08X", size, verb,
                  IsRegister(address) ? "peripheral" : "address", address);
    return text;
}

BusResult Value(std::uint32_t value)
{
    return {value, Access::Done, {}};
}

BusResult Unmodelled(const char* verb, int size, std::uint32_t address)
{
    return {0, Access::Unmodelled, Describe(verb, size, address)};
}

std::string BusyText(const char* what, std::uint32_t address)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s at 0x%08X while the flash controller is busy", what, address);
    return text;
}

BusResult Faulted(std::string why)
{
    return {0, Access::Fault, std::move(why)};
}

// The first problem of a multi-byte access is the one reported.
void Merge(BusResult& into, const BusResult& part)
{
    if (into.access == Access::Done && part.access != Access::Done) {
        into.access = part.access;
        into.why = part.why;
    }
}

}  // namespace

BusResult Bus::Noted(BusResult result, Master master)
{
    if (master == Master::Host && result.access == Access::Unmodelled)
        m_chip.NoteUnmodelled("host: " + result.why);
    return result;
}

// A flash read while a command runs is one fault per access, at its first flash byte.
BusResult Bus::Read(std::uint32_t address, int size, Master master)
{
    if (IsRegister(address))
        return Noted(ReadRegisters(address, size, master), master);
    BusResult result;
    std::optional<std::uint32_t> flashByte;
    for (int i = 0; i < size; ++i) {
        const std::uint32_t at = address + std::uint32_t(i);
        const BusResult byte = ReadMemoryByte(at, flashByte);
        result.value |= byte.value << (8 * i);
        Merge(result, byte);
    }
    if (result.access == Access::Unmodelled)
        result.why = Describe("read", size, address);
    else if (flashByte && !m_flash.CheckIdle("flash read", *flashByte))
        result = {result.value, Access::Fault, BusyText("flash read", *flashByte)};
    return Noted(result, master);
}

BusResult Bus::Write(std::uint32_t address, std::uint32_t value, int size, Master master)
{
    if (!IsRegister(address))
        return Noted(WriteMemory(address, value, size), master);
    if (size != 4 || address % 4 != 0)
        return Noted(Unmodelled("write", size, address), master);
    return Noted(WriteRegisterWord(address, value), master);
}

// Address 0 shows the boot ROM while GPNVM bit 1 is clear, the flash once it is set.
BusResult Bus::ReadMemoryByte(std::uint32_t address, std::optional<std::uint32_t>& flashByte)
{
    const ChipInfo& info = m_chip.Info();
    std::uint32_t flashOffset = address - kFlashBase;
    if (address < kFlashBase && m_chip.BootsFromFlash())
        flashOffset = address;
    else if (address < kRomSize)
        return Value(m_chip.RomByte(address));
    if (flashOffset < info.flashSize) {
        // The identifier, while the controller shows it; anything else of the
        // flash is then a read while it is busy.
        if (m_flash.ReadingUniqueId() && flashOffset < kUniqueIdBytes)
            return Value(m_flash.UniqueIdByte(flashOffset));
        if (!flashByte)
            flashByte = kFlashBase + flashOffset;
        return Value(m_chip.Flash()[flashOffset]);
    }
    if (Inside(address, kRomBase, kRomSize))
        return Value(m_chip.RomByte(address - kRomBase));
    if (Inside(address, kSramBase, info.sramSize))
        return Value(m_chip.ReadByte(address));
    return {0, Access::Unmodelled, std::string()};
}

// SRAM takes any size; flash only 32-bit writes, which fill the page latch.
BusResult Bus::WriteMemory(std::uint32_t address, std::uint32_t value, int size)
{
    if (m_chip.InSram(address, std::uint32_t(size))) {
        m_chip.Write(address, value, size);
        return {};
    }
    if (!Inside(address, kFlashBase, m_chip.Info().flashSize))
        return Unmodelled("write", size, address);
    char text[96];
    if (size != 4 || address % 4 != 0) {
        std::snprintf(text, sizeof text, "%d-byte write into flash at 0x%08X", size, address);
        m_chip.NoteFault(text);
        return Faulted(text);
    }
    if (!m_flash.WriteLatch(address - kFlashBase, value))
        return Faulted(BusyText("page latch write", address));
    return {};
}

// Registers are read a word at a time, each word once: reading FSR has effects.
BusResult Bus::ReadRegisters(std::uint32_t address, int size, Master master)
{
    BusResult result;
    std::uint64_t bytes = 0;
    const std::uint32_t first = address & ~3u, last = (address + std::uint32_t(size) - 1) & ~3u;
    for (std::uint32_t word = last;; word -= 4) {
        const BusResult part = ReadRegisterWord(word, master);
        bytes = bytes << 32 | part.value;
        Merge(result, part);
        if (word == first)
            break;
    }
    result.value = std::uint32_t(bytes >> (8 * (address & 3)));
    if (size < 4)
        result.value &= (1u << (8 * size)) - 1;
    if (result.access == Access::Unmodelled)
        result.why = Describe("read", size, address);
    return result;
}

BusResult Bus::ReadRegisterWord(std::uint32_t address, Master master)
{
    if (Inside(address, kEefcBase, 0x10))
        return Value(m_flash.ReadRegister(address - kEefcBase, master));
    switch (address) {
    case kChipIdRegister:
        return Value(m_chip.Cidr());
    case kChipIdExtensionRegister: case kWatchdogControl: case kWatchdogStatus:
        return Value(0);
    case kWatchdogMode:
        return Value(m_chip.WatchdogMode().value_or(0));
    case kCpuidRegister:
        return Value(m_chip.Info().cpuid);
    default:
        return Unmodelled("read", 4, address);
    }
}

// Writes to read-only registers are ignored, as on the chip.
BusResult Bus::WriteRegisterWord(std::uint32_t address, std::uint32_t value)
{
    if (Inside(address, kEefcBase, 0x10)) {
        m_flash.WriteRegister(address - kEefcBase, value);
        return {};
    }
    switch (address) {
    case kWatchdogMode:
        m_chip.WriteWatchdogMode(value);
        return {};
    case kResetControl:
        return WriteResetControl(value);
    case kChipIdRegister: case kChipIdExtensionRegister: case kWatchdogControl: case kWatchdogStatus:
    case kCpuidRegister:
        return {};
    default:
        return Unmodelled("write", 4, address);
    }
}

// A processor reset (with or without the peripherals) restarts the chip: the
// flash controller at its reset state, and the chip into its firmware or its
// ROM monitor. Without the key the write does nothing, as on the chip; a
// reset of the peripherals alone, or of the external line alone, the model
// does not have.
BusResult Bus::WriteResetControl(std::uint32_t value)
{
    if ((value & 0xFF000000u) != kResetKey)
        return {};
    if ((value & kResetProcessor) == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "RSTC_CR 0x%08X: a reset without the processor's", value);
        return {0, Access::Unmodelled, text};
    }
    m_flash.Reset();
    m_chip.Reset();
    return {};
}

}  // namespace sim
