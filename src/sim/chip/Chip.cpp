// Memory map and flash state of the simulated chip.
#include "Chip.h"

#include <algorithm>

namespace sim {

namespace {

// Subtracting the base before comparing keeps base + size from overflowing; an address below the
// base fails the first test, so the unsigned wrap of address - base never lets it through. With
// base 0x20000000 and size 0x8000, 0x20007FFF is inside and 0x20008000 is not.
bool Inside(std::uint32_t address, std::uint32_t base, std::uint32_t size)
{
    return address >= base && address - base < size;
}

// Picks the byte that address & 3 selects, little-endian: address 0x400E0742 gives bits 16 to 23
// of the word.
std::uint8_t RegisterByte(std::uint32_t word, std::uint32_t address)
{
    return std::uint8_t(word >> (8 * (address & 3)));
}

// Stands in for a part's identifier when nobody gave one: the same for every
// chip of a kind, which is why the simulator gives each printer its own.
UniqueIdBytes UniqueIdOf(std::uint32_t cidr)
{
    UniqueIdBytes id{};
    // The chip id, mixed with a fixed constant, seeds a 32-bit xorshift (shifts 13, 17, 5), and
    // each byte is the low 8 bits of the state after one step, so the same id always yields the
    // same 16 bytes.
    std::uint32_t state = cidr ^ 0x9E3779B9u;
    for (std::uint8_t& byte : id) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = std::uint8_t(state);
    }
    return id;
}

}  // namespace

// Flash starts erased, SRAM zeroed, and no lock or GPNVM bit set, so BootsFromFlash is false and
// the chip starts in the monitor.
Chip::Chip(const ChipInfo& info, std::uint32_t cidr)
    : m_info(&info),
      m_cidr(cidr),
      m_flash(info.flashSize, 0xFF),
      m_sram(info.sramSize, 0),
      m_locks(info.lockRegionCount, false),
      m_gpnvm(info.gpnvmBits, false),
      m_romStackTop(info.romStackTop),
      m_uniqueId(UniqueIdOf(cidr))
{
}

void NoteList::Add(const std::string& text)
{
    // Duplicates are dropped before the limit check, so repeating a listed text never sets the
    // overflow flag; once 32 entries are held, new texts only set it and are not remembered.
    if (m_seen.contains(text))
        return;
    if (m_entries.size() == kLimit) {
        m_overflowed = true;
        return;
    }
    m_seen.insert(text);
    m_entries.push_back(text);
}

// The reset entry points into the ROM's code, past its vector table.
std::uint8_t Chip::RomByte(std::uint32_t offset) const
{
    // Offsets 0 to 3 give the stack pointer and 4 to 7 the reset entry, byte by byte,
    // little-endian; bit 0 of the entry is set, as Thumb vector entries require.
    constexpr std::uint32_t kResetEntry = kRomBase + 0x101;
    if (offset < 4)
        return RegisterByte(m_romStackTop, offset);
    if (offset < 8)
        return RegisterByte(kResetEntry, offset);
    return 0;
}

void Chip::WriteWatchdogMode(std::uint32_t value)
{
    if (!m_watchdogMode)
        m_watchdogMode = value;
}

void Chip::Reset()
{
    // Clearing the mode lets WriteWatchdogMode take a value again; m_runsFirmware follows GPNVM
    // bit 1 as it stands at this reset.
    m_watchdogMode.reset();
    ++m_resets;
    m_resetPending = true;
    m_runsFirmware = BootsFromFlash();
}

std::uint8_t Chip::ReadByte(std::uint32_t address) const
{
    // Reaches flash, SRAM and the four chip-id bytes only; the ROM and the peripheral registers
    // are not here.
    if (Inside(address, kFlashBase, std::uint32_t(m_flash.size())))
        return m_flash[address - kFlashBase];
    if (Inside(address, kSramBase, std::uint32_t(m_sram.size())))
        return m_sram[address - kSramBase];
    if (Inside(address, kChipIdRegister, 4))
        return RegisterByte(m_cidr, address);
    return 0;  // the extension register and everything unmapped
}

void Chip::WriteByte(std::uint32_t address, std::uint8_t value)
{
    if (Inside(address, kSramBase, std::uint32_t(m_sram.size())))
        m_sram[address - kSramBase] = value;
}

std::uint32_t Chip::Read(std::uint32_t address, int size) const
{
    std::uint32_t value = 0;
    // Reading from the highest byte down leaves the byte at address lowest: bytes 11 22 33 44 read
    // as 0x44332211.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | ReadByte(address + std::uint32_t(i));
    return value;
}

void Chip::Write(std::uint32_t address, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        WriteByte(address + std::uint32_t(i), std::uint8_t(value >> (8 * i)));
}

bool Chip::InSram(std::uint32_t address, std::uint32_t length) const
{
    // Compares length with the bytes left after the start rather than adding address and length,
    // so nothing overflows; a zero length at an address inside SRAM is accepted.
    return Inside(address, kSramBase, std::uint32_t(m_sram.size())) &&
           length <= m_sram.size() - (address - kSramBase);
}

void Chip::Program(std::uint32_t offset, std::span<const std::uint8_t> data)
{
    // Precondition: offset + data.size() is at most the flash size; nothing here checks it.
    std::ranges::copy(data, m_flash.begin() + offset);
}

bool Chip::RangeLocked(std::uint32_t offset, std::uint32_t length) const
{
    if (length == 0)
        return false;
    const std::uint32_t first = offset / m_info->lockRegionSize;
    // With 8 KB regions, offset 8000 and length 400 span regions 0 and 1; regions past the lock
    // bits are skipped by the loop bound.
    const std::uint32_t last = (offset + length - 1) / m_info->lockRegionSize;
    for (std::uint32_t region = first; region <= last && region < m_locks.size(); ++region)
        if (m_locks[region])
            return true;
    return false;
}

}  // namespace sim
