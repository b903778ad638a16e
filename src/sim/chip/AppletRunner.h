// What happens at the monitor's G. Code in SRAM runs as machine code on the
// emulated core (our real applets among it). The simulator's tagged stand-in
// applets (test fixtures, for faults that real code cannot be made to show)
// are carried out here instead: initialise, write, lock, unlock, GPNVM,
// checksum and the unique identifier.
#pragma once

#include "Chip.h"
#include "sim/cortex/CortexCore.h"
#include "TimingModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// Mailbox command codes.
enum AppletCommandCode : std::uint32_t {
    kCommandInit = 0,
    kCommandWrite = 2,
    kCommandLock = 4,
    kCommandUnlock = 5,
    kCommandGpnvm = 6,
    kCommandChecksum = 0x10,  // CRC-32 of a flash range (applets that carry the feature mark)
    kCommandUniqueId = 0x11,  // the chip's unique identifier into arguments 0 to 3 (the same)
};

// CRC-32 as zlib computes it, continued from crc (0 to start).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// The cycles per byte our flash applet's checksum loop takes in the core's
// time model; the stand-ins are charged the same.
constexpr std::uint64_t kChecksumCyclesPerByte = 6;

// Status words, as such applets report them.
enum AppletStatus : std::uint32_t {
    kStatusSuccess = 0,
    kStatusDeviceUnknown = 1,
    kStatusWriteFail = 2,
    kStatusProtectFail = 4,
    kStatusUnprotectFail = 5,
    kStatusAlignError = 8,
    kStatusWatchdogRunning = 9,  // the low-level init's disable did not take
    kStatusFail = 0x0F,
};

// A command that reports a failure: every run of that command, or only the
// ones whose argument 0 (the region number for lock and unlock) matches.
struct AppletFailure {
    std::uint32_t command = 0;
    std::optional<std::uint32_t> arg0;
    std::uint32_t status = kStatusFail;
};

struct AppletFaults {
    std::vector<AppletFailure> failures;
    std::optional<std::uint32_t> writeLimit;  // a write stores at most this many bytes
    bool zeroBufferSize = false;              // initialise reports a buffer of 0 bytes
    bool zeroRegionSize = false;              // initialise reports lock regions of 0 bytes
    // A write stores the byte at this flash offset with bit 0 inverted, and
    // still reports success: a write that did not take.
    std::optional<std::uint32_t> flipBitAt;
    // Not a fault but a way real applets have: a write goes on to the end of
    // the sector of this many bytes it stops in, from whatever the buffer
    // holds past the bytes sent, and reports the whole count. Such an applet
    // offers a buffer of whole sectors.
    std::optional<std::uint32_t> sectorFill;
};

class AppletRunner {
public:
    // Without a core, code that is not a stand-in "returns at once".
    AppletRunner(Chip& chip, const AppletFaults& faults, CortexCore* core = nullptr)
        : m_chip(chip), m_faults(faults), m_core(core)
    {
    }

    // The monitor's G at address; returns the time the code would have taken.
    Micros Go(std::uint32_t address);
    // Why the last G's code never came back (a fault), empty when it did. A
    // chip whose code faulted is hung: its monitor answers nothing more.
    const std::string& Fault() const { return m_fault; }

private:
    struct Mailbox;
    Micros RunFlashCommand(Mailbox& box);
    std::uint32_t DisableWatchdog();
    void Init(Mailbox& box);
    std::uint32_t BufferSize() const;
    std::uint32_t WriteCount(std::uint32_t buffer, std::uint32_t offset, std::uint32_t length) const;
    Micros WriteFlash(Mailbox& box);
    void SetLock(Mailbox& box, bool locked, std::uint32_t failStatus);
    void SetGpnvm(Mailbox& box);
    Micros Checksum(Mailbox& box);
    void UniqueId(Mailbox& box);
    const AppletFailure* InjectedFailure(const Mailbox& box) const;

    Chip& m_chip;
    const AppletFaults& m_faults;
    CortexCore* m_core;
    std::string m_fault;
};

}  // namespace sim
