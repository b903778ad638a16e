// The simulated chip's state and memory map: flash (erased reads 0xFF), SRAM,
// the chip-id register, lock bits and GPNVM bits. Unmapped addresses read 0
// and ignore writes.
#pragma once

#include "ChipTable.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class Chip {
public:
    explicit Chip(const ChipInfo& info) : Chip(info, info.cidr) {}
    Chip(const ChipInfo& info, std::uint32_t cidr);

    const ChipInfo& Info() const { return *m_info; }
    std::uint32_t Cidr() const { return m_cidr; }

    // The bus, as the monitor's reads and writes see it. Flash is read-only
    // here: it changes only through Program.
    std::uint8_t ReadByte(std::uint32_t address) const;
    void WriteByte(std::uint32_t address, std::uint8_t value);
    // Little-endian accesses of 1, 2 or 4 bytes.
    std::uint32_t Read(std::uint32_t address, int size) const;
    void Write(std::uint32_t address, std::uint32_t value, int size);
    bool InSram(std::uint32_t address, std::uint32_t length) const;

    std::span<const std::uint8_t> Flash() const { return m_flash; }
    // The SRAM's bytes, which the emulated core maps as its own memory.
    std::span<std::uint8_t> Sram() { return m_sram; }
    // Replaces flash bytes from offset on (the caller checked range and locks).
    void Program(std::uint32_t offset, std::span<const std::uint8_t> data);
    bool RangeLocked(std::uint32_t offset, std::uint32_t length) const;

    bool Locked(std::uint32_t region) const { return m_locks.at(region); }
    void SetLocked(std::uint32_t region, bool locked) { m_locks.at(region) = locked; }
    const std::vector<bool>& LockBits() const { return m_locks; }

    bool Gpnvm(std::uint32_t bit) const { return m_gpnvm.at(bit); }
    void SetGpnvm(std::uint32_t bit, bool value) { m_gpnvm.at(bit) = value; }
    const std::vector<bool>& GpnvmBits() const { return m_gpnvm; }

private:
    const ChipInfo* m_info;
    std::uint32_t m_cidr;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_sram;
    std::vector<bool> m_locks;
    std::vector<bool> m_gpnvm;
};

}  // namespace sim
