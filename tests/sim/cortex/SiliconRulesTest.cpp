// What silicon asks of code that programs its flash, kept by our applets on
// the emulated core: 6 flash wait states while programming (the previous mode
// handed back), interrupts masked for the whole run, the chip's own flash
// geometry, and SAM4S blocks programmed whole and only once.
#include "AppletBench.h"
#include "sim/chip/SimDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace cortextest;

namespace {

constexpr std::uint32_t KB = 1024;
constexpr std::uint32_t kStatusWriteFail = 2, kStatusGeometry = 0x0A;
constexpr std::uint32_t kBufferAddress = 0x20001400;

const char* const kChipNames[] = {"sam3s2", "sam3s4", "sam3s8", "sam4s2", "sam4s4", "sam4s8"};

class SiliconRules : public testing::TestWithParam<const char*> {
protected:
    const sim::ChipInfo& Info() const { return *sim::FindChip(GetParam()); }
};

// The monitor leaves its own flash mode (here 2 wait states and another bit
// of FMR) and calls with interrupts enabled: every command of an update runs
// without a note from the chip, and hands FMR back as found.
TEST_P(SiliconRules, ProgramsWithSixWaitStatesAndInterruptsMasked)
{
    AppletBench bench(Info());
    constexpr std::uint32_t kMonitorMode = 2u << 8 | 1u << 16;
    bench.flash.WriteRegister(sim::kEefcFmr, kMonitorMode);
    ASSERT_EQ(bench.Load("lowlevelinit"), 0u) << bench.last.fault;
    ASSERT_EQ(bench.Load("flash"), 0u) << bench.last.fault;
    const std::vector<std::uint8_t> image = Noise(2 * Info().pageSize + 100);
    const std::pair<const char*, std::function<std::uint32_t()>> steps[] = {
        {"unlock", [&] { return bench.Command(kUnlock, 0); }},
        {"write", [&] { return bench.Write(0, image); }},
        {"lock", [&] { return bench.Command(kLock, 0); }},
        {"boot bit", [&] { return bench.Gpnvm(1, 1); }},
    };
    for (const auto& [name, step] : steps) {
        EXPECT_EQ(step(), 0u) << name << ": " << bench.last.fault;
        EXPECT_TRUE(bench.last.returned) << name << ": " << bench.last.fault;
        EXPECT_EQ(bench.flash.ReadRegister(sim::kEefcFmr), kMonitorMode) << name;
    }
    EXPECT_EQ(bench.FlashBytes(0, image.size()), image) << "no bit came out wrong";
    EXPECT_TRUE(bench.chip.Faults().Entries().empty()) << bench.chip.Faults().Entries().front();
}

// A part whose controller describes other lock regions than the chip
// table's: initialise reports the chip's, and lock and unlock address the
// region the chip means. (The mailbox carries sizes up to 32 KB.)
TEST_P(SiliconRules, LockRegionsAreTheChips)
{
    sim::ChipInfo info = Info();
    info.lockRegionSize = info.lockRegionSize <= 16 * KB ? info.lockRegionSize * 2 : info.lockRegionSize / 2;
    info.lockRegionCount = info.flashSize / info.lockRegionSize;
    AppletBench bench(info);
    ASSERT_EQ(bench.Load("flash"), 0u) << bench.last.fault;
    EXPECT_EQ(bench.ReadWord(kArg3), info.lockRegionSize | info.lockRegionCount << 16);
    ASSERT_EQ(bench.Command(kLock, 1), 0u);
    EXPECT_FALSE(bench.chip.Locked(0));
    EXPECT_TRUE(bench.chip.Locked(1));
    EXPECT_EQ(bench.Command(kLock, info.lockRegionCount), 4u) << "past the chip's last region";
    ASSERT_EQ(bench.Command(kUnlock, 1), 0u);
    EXPECT_FALSE(bench.chip.Locked(1));
}

// Flash or pages of another size than the applet was built for: initialise
// refuses, before anything changes.
TEST_P(SiliconRules, AnotherFlashGeometryIsRefused)
{
    for (const auto& [what, change] : {std::pair{"flash size", 0}, std::pair{"page size", 1}}) {
        sim::ChipInfo info = Info();
        if (change == 0) {
            info.flashSize *= 2;
            info.lockRegionCount *= 2;
        } else {
            info.pageSize /= 2;
        }
        AppletBench bench(info);
        EXPECT_EQ(bench.Load("flash"), kStatusGeometry) << what;
        bench.buffer = kBufferAddress;  // initialise reported none
        EXPECT_EQ(bench.Write(0, Noise(64)), kStatusGeometry) << what;
        EXPECT_EQ(bench.flash.ChangingCommands(), 0u) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(AllChips, SiliconRules, testing::ValuesIn(kChipNames),
                         [](const auto& p) { return std::string(p.param); });

// SAM4S programs 16-byte blocks whole. A chunk that starts inside an erase
// unit lands on what is there: the padding of its last block must be erased
// too, or the block would be programmed over old bits. Refused before the
// controller is asked to write.
TEST(Sam4sBlocks, LastBlockMustBeErasedWhole)
{
    AppletBench bench(*sim::FindChip("sam4s4"));
    constexpr std::uint32_t kChunk = 24 * KB + 32;  // inside the 8 KB unit from 24 KB
    bench.chip.Program(kChunk + 10, std::vector<std::uint8_t>{0x00});  // old bits in the padding
    const std::vector<std::uint8_t> flash = bench.FlashBytes(0, 32 * KB);
    ASSERT_EQ(bench.Load("flash"), 0u);
    EXPECT_EQ(bench.Write(kChunk, Noise(8)), kStatusWriteFail);
    EXPECT_EQ(bench.ReadWord(kArg0), 0u) << "nothing written";
    EXPECT_EQ(bench.flash.ChangingCommands(), 0u);
    EXPECT_EQ(bench.FlashBytes(0, 32 * KB), flash);
    EXPECT_TRUE(bench.chip.Faults().Entries().empty()) << bench.chip.Faults().Entries().front();

    bench.chip.Program(kChunk + 10, std::vector<std::uint8_t>{0xFF});
    EXPECT_EQ(bench.Write(kChunk, Noise(8)), 0u) << "an erased block takes it";
    EXPECT_EQ(bench.FlashBytes(kChunk, 8), Noise(8));
    EXPECT_EQ(bench.FlashBytes(kChunk + 8, 8), std::vector<std::uint8_t>(8, 0xFF)) << "the padding stays erased";
}

// The simulator's option for such a part: the controller describes regions
// of the given size, and counts them over the flash.
TEST(SimulatedChip, DescriptorTellsTheConfiguredLockRegions)
{
    sim::SimConfig config;
    config.chip = sim::FindChip("sam4s4");
    config.lockRegionSize = 16 * KB;
    sim::SimDevice device(config);
    ASSERT_EQ(device.bus().Write(sim::kEefcBase + sim::kEefcFcr, 0x5Au << 24, 4, sim::Master::Host).access,
              sim::Access::Done);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 7; ++i)
        words.push_back(device.bus().Read(sim::kEefcBase + sim::kEefcFrr, 4, sim::Master::Host).value);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x28AB09E0, 256 * KB, 512, 1, 256 * KB, 16, 16 * KB}));
}

}  // namespace
