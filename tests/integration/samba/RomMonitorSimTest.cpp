// Every server operation against the simulated monitor: chip ids, words and
// blocks into SRAM and back, an applet run, and the simulator's faults.
#include "sim/chip/AppletImage.h"
#include "sim/chip/AppletRunner.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace simharness;
using Clock = std::chrono::steady_clock;

// Google Test prints a parameter through PrintTo, so any row with a name member (ChipInfo,
// SimFaultCase) shows up in a failure message by its name.
template <typename Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// A scratch address 0x4000 bytes past the start of SRAM, used for the words, the block and the
// code that returns at once.
constexpr std::uint32_t kSram = sim::kSramBase + 0x4000;
// The command word goes here before SbGo; the applet leaves its status at +4 and, for the init
// run, the flash size at +8.
constexpr std::uint32_t kMailbox = sim::kAppletLoadAddress + sim::kMailboxOffset;

class ChipIdTest : public ::testing::TestWithParam<sim::ChipInfo> {};

TEST_P(ChipIdTest, ReadThroughTheScannedName)
{
    SimOnPty sim(Config(GetParam().name));
    // Open gives 0 when the scan or the open fails, so every later call needs a non-zero handle.
    const std::int32_t handle = sim.Open();
    ASSERT_NE(handle, 0);
    // -77 is not a result any call is expected to give, so a call that never writes error cannot
    // look like a success.
    std::int32_t value = 0, error = -77;
    sim.server.SbReadWord(handle, &value, std::int32_t(sim::kChipIdRegister), &error);
    EXPECT_EQ(error, kMonitorOk);
    EXPECT_EQ(std::uint32_t(value), GetParam().cidr);
}

INSTANTIATE_TEST_SUITE_P(Sim, ChipIdTest, ::testing::ValuesIn(sim::Chips().begin(), sim::Chips().end()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SimOperations, WordsAndBlockLandInSram)
{
    SimOnPty sim(Config("sam4s4"));
    const std::int32_t handle = sim.Open();
    ASSERT_NE(handle, 0);
    const Bytes block = Pattern<Bytes>(20000, 13);

    std::int32_t error = -77, value = 0;
    sim.server.SbWriteWord(handle, std::int32_t(0xCAFEF00D), std::int32_t(kSram), &error);
    ASSERT_EQ(error, kMonitorOk);
    sim.server.SbReadWord(handle, &value, std::int32_t(kSram), &error);
    EXPECT_EQ(error, kMonitorOk);
    EXPECT_EQ(std::uint32_t(value), 0xCAFEF00D);

    sim.server.SbWriteBlock(handle, std::int32_t(kSram + 4), block.data(), std::int32_t(block.size()), &error);
    ASSERT_EQ(error, kMonitorOk);
    // For the 20000-byte block, last is 19996, so this reads the block's final word. The next line
    // builds the expected value from four bytes, low byte first, and casts the top byte to
    // unsigned before shifting it by 24.
    const std::uint32_t last = std::uint32_t(block.size()) - 4;
    sim.server.SbReadWord(handle, &value, std::int32_t(kSram + 4 + last), &error);
    EXPECT_EQ(error, kMonitorOk);
    EXPECT_EQ(std::uint32_t(value), block[last] | block[last + 1] << 8 | block[last + 2] << 16 |
                                        std::uint32_t(block[last + 3]) << 24);
    sim.server.SbClose(handle);

    sim.pty.Stop();  // the chip is ours to inspect from here on
    EXPECT_EQ(sim.device.chip().Read(kSram, 4), 0xCAFEF00Du);
    // A stride of 997 checks 21 offsets, from 0 to 19940, across the whole block.
    for (std::uint32_t i = 0; i < block.size(); i += 997)
        EXPECT_EQ(sim.device.chip().ReadByte(kSram + 4 + i), block[i]) << "offset " << i;
}

// An applet's initialise run, with the device's timing switched on: the
// status is there to read as soon as SbGo returns.
TEST(SimOperations, GoRunsTheAppletToItsEnd)
{
    // true switches on the device's timing, so SbGo has to wait for the applet's run to finish.
    SimOnPty sim(Config("sam3s4"), true);
    const std::int32_t handle = sim.Open();
    ASSERT_NE(handle, 0);
    // The applet image is built for this chip; it is loaded, told to initialise through the
    // mailbox, and then started.
    const std::vector<std::uint8_t> image = sim::BuildAppletImage(sim::AppletKind::Flash, sim.device.chip().Info());
    std::int32_t error = -77, status = -1, flashSize = 0;
    sim.server.SbWriteBlock(handle, std::int32_t(sim::kAppletLoadAddress), image.data(), std::int32_t(image.size()),
                            &error);
    ASSERT_EQ(error, kMonitorOk);
    sim.server.SbWriteWord(handle, sim::kCommandInit, std::int32_t(kMailbox), &error);
    ASSERT_EQ(error, kMonitorOk);
    sim.server.SbGo(handle, std::int32_t(sim::kAppletLoadAddress), &error);
    ASSERT_EQ(error, kMonitorOk);
    sim.server.SbReadWord(handle, &status, std::int32_t(kMailbox + 4), &error);
    EXPECT_EQ(error, kMonitorOk);
    EXPECT_EQ(status, std::int32_t(sim::kStatusSuccess));
    sim.server.SbReadWord(handle, &flashSize, std::int32_t(kMailbox + 8), &error);
    EXPECT_EQ(std::uint32_t(flashSize), sim.device.chip().Info().flashSize);
}

// The simulator numbers commands from 1, the mode switch at open being 1.
// Each row runs a short sequence; the first failing call must carry the
// expected error, within the bound.
enum class Step { WriteWord, ReadWord, Go };

// Fault counts start at 1 with the mode switch at open, so Silent(2) silences the first step and
// Silent(3) silences the second.
struct SimFaultCase {
    const char* name;
    sim::MonitorFaults faults;
    std::vector<Step> steps;
    std::int32_t expected;
    bool pullCable = false;  // unplug through the server after the open
};

class SimFaultTest : public ::testing::TestWithParam<SimFaultCase> {};

// Returns whatever error the call wrote; the value stays at -77 if the call did not write one.
std::int32_t RunStep(RomMonitorServer& server, std::int32_t handle, Step step)
{
    std::int32_t error = -77, value = 0;
    switch (step) {
    case Step::WriteWord:
        server.SbWriteWord(handle, 1, std::int32_t(kSram), &error);
        break;
    case Step::ReadWord:
        server.SbReadWord(handle, &value, std::int32_t(kSram), &error);
        break;
    case Step::Go:
        server.SbGo(handle, std::int32_t(kSram), &error);  // code that returns at once
        break;
    }
    return error;
}

const SimFaultCase kSimFaults[] = {
    {"SilentRead", Silent(2), {Step::ReadWord}, kMonitorTimeout},
    {"SilentAfterAWrite", Silent(3), {Step::WriteWord, Step::ReadWord}, kMonitorTimeout},
    {"SilentReadAfterGo", Silent(3), {Step::Go, Step::ReadWord}, kMonitorTimeout},
    {"GarbageAfterAWrite", Garbage(2), {Step::WriteWord, Step::ReadWord}, kMonitorGarbled},
    {"GarbageFromGo", Garbage(2), {Step::Go, Step::ReadWord}, kMonitorGarbled},
    {"UnpluggedAtRead", UnplugAfter(1), {Step::ReadWord}, kMonitorIoError},
    {"UnpluggedAtGo", UnplugAfter(1), {Step::Go, Step::ReadWord}, kMonitorIoError},
    {"UnpluggedAtReadAfterGo", UnplugAfter(2), {Step::Go, Step::ReadWord}, kMonitorIoError},
    {"CablePulled", {}, {Step::WriteWord}, kMonitorIoError, true},
};

TEST_P(SimFaultTest, FirstFailureCarriesTheError)
{
    // A vector table at kSram whose entry is a `bx lr`.
    const auto returnAtOnce = [](sim::Chip& chip) {
        // The initial stack pointer lies 0x100 bytes above the table.
        chip.Write(kSram, kSram + 0x100, 4);
        // The reset vector points at kSram + 8 with the Thumb bit set.
        chip.Write(kSram + 4, (kSram + 8) | 1, 4);
        chip.Write(kSram + 8, 0x4770, 2);
    };
    // prepare writes to the chip before the pty thread starts, so the simulator never runs at the
    // same time as these writes.
    SimOnPty sim(Config("sam4s8", GetParam().faults), false, QuickTimeouts(), returnAtOnce);
    const std::int32_t handle = sim.Open();
    ASSERT_NE(handle, 0);
    // The cable is pulled only after a good open, so the first step is the one that meets the
    // missing device.
    if (GetParam().pullCable)
        sim.pty.Unplug();
    std::int32_t error = kMonitorOk;
    const auto start = Clock::now();
    // The loop stops at the first step that fails; if every step succeeds, error stays kMonitorOk
    // and is compared as it is.
    for (Step step : GetParam().steps)
        if ((error = RunStep(sim.server, handle, step)) != kMonitorOk)
            break;
    EXPECT_EQ(error, GetParam().expected);
    EXPECT_LT(Clock::now() - start, 15s) << "the applet bound is 10 s; nothing may take longer";
}

INSTANTIATE_TEST_SUITE_P(Sim, SimFaultTest, ::testing::ValuesIn(kSimFaults),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
