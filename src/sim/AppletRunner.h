// Carries out the mailbox commands of the simulator's applets when the
// monitor runs one: initialise, write, lock, unlock and the GPNVM command.
// Code that is not one of our applets "returns at once" and changes nothing.
#pragma once

#include "Chip.h"
#include "TimingModel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Mailbox command codes.
enum AppletCommandCode : std::uint32_t {
    kCommandInit = 0,
    kCommandWrite = 2,
    kCommandLock = 4,
    kCommandUnlock = 5,
    kCommandGpnvm = 6,
};

// Status words, as such applets report them.
enum AppletStatus : std::uint32_t {
    kStatusSuccess = 0,
    kStatusDeviceUnknown = 1,
    kStatusWriteFail = 2,
    kStatusProtectFail = 4,
    kStatusUnprotectFail = 5,
    kStatusAlignError = 8,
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
    AppletRunner(Chip& chip, const AppletFaults& faults) : m_chip(chip), m_faults(faults) {}

    // The monitor's G at address; returns the time the applet would have taken.
    Micros Go(std::uint32_t address);

private:
    struct Mailbox;
    Micros RunFlashCommand(Mailbox& box);
    void Init(Mailbox& box);
    std::uint32_t BufferSize() const;
    std::uint32_t WriteCount(std::uint32_t buffer, std::uint32_t offset, std::uint32_t length) const;
    Micros WriteFlash(Mailbox& box);
    void SetLock(Mailbox& box, bool locked, std::uint32_t failStatus);
    void SetGpnvm(Mailbox& box);
    const AppletFailure* InjectedFailure(const Mailbox& box) const;

    Chip& m_chip;
    const AppletFaults& m_faults;
};

}  // namespace sim
