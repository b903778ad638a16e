// The simulated chip's state: flash (erased reads 0xFF), SRAM, the chip-id
// register, the 128-bit unique identifier, lock and GPNVM bits, the boot ROM's
// stack pointer, the watchdog's mode, what runs since the last reset, the
// device clock and what went wrong. Read/Write here reach memory
// only (the register map both bus masters use is Bus); unmapped addresses
// read 0 and ignore writes.
#pragma once

#include "ChipTable.h"
#include "TimingModel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// Who drives the bus: the host through the ROM monitor's commands, or code
// running on the emulated core.
enum class Master { Host, Core };

// Distinct entries in the order they came, at most kLimit of them: a host
// that polls a wrong address a million times is one entry.
class NoteList {
public:
    static constexpr std::size_t kLimit = 32;
    void Add(const std::string& text);
    const std::vector<std::string>& Entries() const { return m_entries; }
    bool Overflowed() const { return m_overflowed; }

private:
    std::vector<std::string> m_entries;
    std::set<std::string> m_seen;
    bool m_overflowed = false;
};

// The chip's 128-bit unique identifier, as the flash controller shows it.
using UniqueIdBytes = std::array<std::uint8_t, 16>;

// The flash commands the controller took that change the chip, by kind: a
// run that only reads (a verify, a read-back, an info) leaves them as they were.
struct FlashCommandCounts {
    std::uint32_t write = 0;  // write page, with or without erase and lock
    std::uint32_t erase = 0;  // erase pages, sector or all
    std::uint32_t lock = 0;   // set or clear a lock bit
    std::uint32_t gpnvm = 0;  // set or clear a GPNVM bit
};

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
    // GPNVM bit 1: the chip boots from flash, and flash is seen at address 0.
    bool BootsFromFlash() const { return m_gpnvm.size() > 1 && m_gpnvm[1]; }

    // Word 0 of the boot ROM's vector table, the monitor's initial stack
    // pointer: the chip table's value unless a test or --rom-stack-top sets another.
    std::uint32_t RomStackTop() const { return m_romStackTop; }
    void SetRomStackTop(std::uint32_t address) { m_romStackTop = address; }
    // The boot ROM's bytes: its vector table (stack pointer, reset entry);
    // the monitor's code itself is not modelled and reads 0.
    std::uint8_t RomByte(std::uint32_t offset) const;

    // WDT_MR takes one write after reset; empty until then.
    std::optional<std::uint32_t> WatchdogMode() const { return m_watchdogMode; }
    void WriteWatchdogMode(std::uint32_t value);

    // Every part has its own; by default one made from the chip id.
    const UniqueIdBytes& UniqueId() const { return m_uniqueId; }
    void SetUniqueId(const UniqueIdBytes& id) { m_uniqueId = id; }

    // A processor reset through the reset controller: the watchdog's mode
    // takes its one write again, and the chip starts what GPNVM bit 1 says,
    // its firmware in flash or the ROM monitor. The monitor learns of it
    // through TakeReset (the flash controller is reset by whoever wrote the
    // reset controller). Flash, lock and GPNVM bits and SRAM stay.
    void Reset();
    bool TakeReset() { return std::exchange(m_resetPending, false); }
    bool ResetPending() const { return m_resetPending; }
    std::uint32_t Resets() const { return m_resets; }
    // The last reset started the firmware in flash: the ROM monitor, and its
    // USB port, are gone until the printer is put into update mode again.
    bool RunsFirmware() const { return m_runsFirmware; }
    void EnterMonitor() { m_runsFirmware = false; }

    // Kept by the flash controller, for the dump.
    FlashCommandCounts& FlashCommands() { return m_flashCommands; }
    const FlashCommandCounts& FlashCommands() const { return m_flashCommands; }

    // The device's own clock: the time the real chip would have spent so far
    // (host commands, data transfer, flash commands). It moves whether or not
    // the simulator sleeps to match it.
    Micros Now() const { return m_now; }
    void AdvanceClock(Micros time) { m_now += time; }
    void AdvanceClockTo(Micros time) { m_now = std::max(m_now, time); }

    // What silicon would have done wrong (a flash controller fault, code that
    // hung the chip), and accesses to registers the model does not have; the
    // dump lists both.
    void NoteFault(const std::string& text) { m_faults.Add(text); }
    void NoteUnmodelled(const std::string& text) { m_unmodelled.Add(text); }
    const NoteList& Faults() const { return m_faults; }
    const NoteList& Unmodelled() const { return m_unmodelled; }

private:
    const ChipInfo* m_info;
    std::uint32_t m_cidr;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_sram;
    std::vector<bool> m_locks;
    std::vector<bool> m_gpnvm;
    std::uint32_t m_romStackTop;
    std::optional<std::uint32_t> m_watchdogMode;
    UniqueIdBytes m_uniqueId{};
    std::uint32_t m_resets = 0;
    bool m_resetPending = false;
    bool m_runsFirmware = false;
    FlashCommandCounts m_flashCommands;
    Micros m_now{0};
    NoteList m_faults;
    NoteList m_unmodelled;
};

}  // namespace sim
