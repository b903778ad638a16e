// A host program of the kind many vendors' tools are, written here and not
// shared with our updater: it drives the flash controller itself through the
// monitor's w and W (start a command by writing FCR, poll FSR), and fills the
// page latch with a tiny copy routine run by G. It speaks to the monitor over
// any byte link: in process, or a verdane-sim's pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace simtest {

// Sends a request, then returns exactly replyBytes bytes of answer (fewer
// only when the device stays silent).
using MonitorLink = std::function<std::string(const std::string& request, std::size_t replyBytes)>;

// How a chip's pages are programmed: SAM3S erases and writes each page in
// one command; SAM4S erases 16 pages at a time, then writes each page.
struct ProgramPlan {
    std::uint32_t pageSize;
    std::uint32_t lockRegionSize;
    bool erasePagesFirst;
};

class EefcHost {
public:
    static constexpr std::uint32_t kFmr = 0x400E0A00, kFcr = 0x400E0A04, kFsr = 0x400E0A08;
    static constexpr std::uint32_t kCopyRoutine = 0x20000800, kStaging = 0x20002000;
    static constexpr int kMaxPolls = 1'000'000;

    EefcHost(MonitorLink link, ProgramPlan plan) : m_link(std::move(link)), m_plan(plan) {}

    // Normal mode, and the copy routine into SRAM.
    void Start();
    std::uint32_t Read(std::uint32_t address);
    void Write(std::uint32_t address, std::uint32_t value);
    // Writes FCR and polls FSR until FRDY: the FSR value that had it (0 when
    // it never came), and how many polls found the controller busy.
    std::uint32_t Command(std::uint32_t command, std::uint32_t argument, int* busyPolls = nullptr);
    // The page's bytes into the latch, by the copy routine on the core.
    void FillLatch(std::uint32_t page, std::span<const std::uint8_t> bytes);
    // Sets the 6 flash wait states programming needs, unlocks the regions
    // the image covers, programs it from offset 0, sets the boot-from-flash
    // bit and locks the regions again. The first FSR
    // with an error bit, or 0.
    std::uint32_t Update(std::span<const std::uint8_t> image);

private:
    void SendBlock(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::uint32_t ProgramPage(std::uint32_t page, std::span<const std::uint8_t> image);

    MonitorLink m_link;
    ProgramPlan m_plan;
};

}  // namespace simtest
