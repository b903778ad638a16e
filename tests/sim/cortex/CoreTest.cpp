// The emulated core's own behaviour: a run returns to the monitor, and every
// way code can go wrong on a chip ends the run as a fault.
#include "AppletBench.h"

#include <gtest/gtest.h>

using namespace cortextest;

namespace {

// A vector table at the applet address and Thumb code right after it.
bool RunCode(AppletBench& bench, const std::vector<std::uint16_t>& code, bool thumb = true)
{
    bench.WriteWord(kAppletAddress, 0x20001000);
    bench.WriteWord(kAppletAddress + 4, (kAppletAddress + 0x40) | (thumb ? 1 : 0));
    for (std::size_t i = 0; i < code.size(); ++i)
        bench.chip.Write(kAppletAddress + 0x40 + 2 * std::uint32_t(i), code[i], 2);
    bench.last = bench.core.Run(kAppletAddress);
    return bench.last.returned;
}

// ldr r0, [pc, #4]; ldr r1, [pc, #4]; str r1, [r0]; bx lr; then the two words.
std::vector<std::uint16_t> Store(std::uint32_t address, std::uint32_t value)
{
    return {0x4801, 0x4902, 0x6001, 0x4770, std::uint16_t(address), std::uint16_t(address >> 16),
            std::uint16_t(value), std::uint16_t(value >> 16)};
}

struct FaultCase {
    const char* name;
    std::vector<std::uint16_t> code;
    bool thumb;
    const char* fault;  // the start of the reason
};

const FaultCase kFaults[] = {
    {"EndlessLoop", {0xE7FE}, true, "instruction budget exhausted"},
    {"UndefinedInstruction", {0xDE00}, true, "exception"},
    {"ArmEntry", {0x4770}, false, "entry"},
    {"UnmappedStore", Store(0x60000000, 1), true, "bus fault"},
    {"ClockControllerWrite", Store(0x400E0400, 1), true, "4-byte write of an unmodelled peripheral"},
    {"JumpIntoFlash", {0x4800, 0x4700, 0x0001, 0x0040}, true, "bus fault"},
};

class CoreFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(CoreFaults, EndTheRun)
{
    AppletBench bench(*sim::FindChip("sam3s4"), {}, 100'000);
    EXPECT_FALSE(RunCode(bench, GetParam().code, GetParam().thumb));
    EXPECT_EQ(bench.last.fault.rfind(GetParam().fault, 0), 0u) << bench.last.fault;
    EXPECT_TRUE(RunCode(bench, {0x4770})) << "the next run starts afresh: " << bench.last.fault;
}

INSTANTIATE_TEST_SUITE_P(Table, CoreFaults, testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Core, CodeReturnsAndSeesTheChip)
{
    AppletBench bench(*sim::FindChip("sam4s8"));
    // ldr r0, [pc, #4]; ldr r0, [r0]; ldr r1, [pc, #4]; str r0, [r1]; bx lr; CIDR; SRAM word
    ASSERT_TRUE(RunCode(bench, {0x4802, 0x6800, 0x4902, 0x6008, 0x4770, 0xBF00, 0x0740, 0x400E, 0x2000, 0x2000}))
        << bench.last.fault;
    EXPECT_EQ(bench.ReadWord(0x20002000), 0x28AC0AE0u);
}

TEST(Core, WatchdogModeTakesOneWrite)
{
    AppletBench bench(*sim::FindChip("sam4s4"));
    ASSERT_TRUE(RunCode(bench, Store(sim::kWatchdogMode, sim::kWatchdogDisable)));
    ASSERT_TRUE(RunCode(bench, Store(sim::kWatchdogMode, 0x1234)));
    EXPECT_EQ(bench.core.WatchdogMode(), sim::kWatchdogDisable);
}

// A controller fault reaches the host as the applet's status, not as a hang.
struct ControllerFaultCase {
    const char* name;
    sim::ControllerFaults faults;
    std::uint32_t command, arg0;
    std::uint32_t status;
};

sim::ControllerFaults StuckPage(std::uint32_t page)
{
    sim::ControllerFaults f;
    f.stuckPage = page;
    return f;
}
// The controller hangs from the command under test on: the initialise
// before it runs one command (the flash descriptor).
sim::ControllerFaults Busy()
{
    sim::ControllerFaults f;
    f.busyFrom = 2;
    return f;
}
sim::ControllerFaults StuckLock(std::uint32_t region)
{
    sim::ControllerFaults f;
    f.stuckLockRegion = region;
    return f;
}

class ControllerFaultsThroughTheApplet
    : public testing::TestWithParam<std::tuple<const char*, ControllerFaultCase>> {};

TEST_P(ControllerFaultsThroughTheApplet, GiveAFailureStatus)
{
    const auto& [chip, c] = GetParam();
    AppletBench bench(*sim::FindChip(chip), c.faults);
    if (c.command == kUnlock)
        bench.chip.SetLocked(c.arg0, true);
    ASSERT_EQ(bench.Load("flash"), 0u);
    std::uint32_t status = 0;
    if (c.command == kWrite)
        status = bench.Write(0, Noise(8 * 1024));
    else
        status = bench.Command(c.command, c.arg0);
    EXPECT_TRUE(bench.last.returned) << bench.last.fault;
    EXPECT_EQ(status, c.status);
    if (c.command == kWrite && c.faults.stuckPage) {
        EXPECT_EQ(bench.ReadWord(kArg0), *c.faults.stuckPage * bench.chip.Info().pageSize)
            << "the pages before the stuck one are written";
    }
}

const ControllerFaultCase kControllerFaults[] = {
    {"StuckPage", StuckPage(5), kWrite, 0, 2},
    {"BusyWrite", Busy(), kWrite, 0, 2},
    {"BusyUnlock", Busy(), kUnlock, 0, 5},
    {"BusyLock", Busy(), kLock, 0, 4},
    {"StuckLock", StuckLock(0), kUnlock, 0, 5},
};

INSTANTIATE_TEST_SUITE_P(Table, ControllerFaultsThroughTheApplet,
                         testing::Combine(testing::Values("sam3s4", "sam4s4"), testing::ValuesIn(kControllerFaults)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
                         });

}  // namespace
