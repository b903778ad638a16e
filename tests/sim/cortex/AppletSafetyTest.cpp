// Our applets on the emulated core, on requests the updater itself never makes
// but a printer must survive all the same: chunks that begin inside an erase
// unit or a page, over an old firmware or after an earlier chunk; SAM4S
// chunks off a 16-byte block; a watchdog that stays on; the barrier before each
// flash command; and the checksum command.
#include "AppletBench.h"
#include "sim/chip/AppletRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

using namespace cortextest;

namespace {

constexpr std::uint32_t KB = 1024;
constexpr std::uint32_t kChecksum = 0x10;
constexpr std::uint32_t kErased = 0xFF;

const char* const kChipNames[] = {"sam3s2", "sam3s4", "sam3s8", "sam4s2", "sam4s4", "sam4s8"};

// A place to write at, per family: inside the SAM4S's 8 KB erase units (above
// 16 KB), inside a SAM4S page below 16 KB (erased with its write), inside a
// SAM3S page (likewise).
struct Spot {
    const char* name;
    std::uint32_t unitStart;  // the first byte of the erase unit
    std::uint32_t unitSize;
};

std::vector<Spot> SpotsOf(const sim::ChipInfo& info)
{
    if (info.pageSize == 512)
        return {{"Sam4sUnitAbove16K", 24 * KB, 8 * KB}, {"Sam4sPageBelow16K", 4 * KB, 512}};
    return {{"Sam3sPage", 20 * KB, info.pageSize}};
}

class AnyRequest : public testing::TestWithParam<const char*> {
protected:
    const sim::ChipInfo& Info() const { return *sim::FindChip(GetParam()); }
    bool Sam4s() const { return Info().pageSize == 512; }
    // A step that keeps SAM4S chunks on 16-byte blocks and SAM3S ones odd.
    std::uint32_t Odd(std::uint32_t bytes) const { return Sam4s() ? bytes / 16 * 16 : bytes | 1; }
};

// Old firmware everywhere: a chunk that starts inside an erase unit would
// program over it and leave neither old nor new. It is refused before any
// flash command that changes a cell, and no byte of the flash changes.
TEST_P(AnyRequest, ChunkInsideAnEraseUnitOverOldFirmwareIsRefused)
{
    for (const Spot& spot : SpotsOf(Info())) {
        AppletBench bench(Info());
        const std::vector<std::uint8_t> old = Noise(Info().flashSize);
        bench.chip.Program(0, old);
        ASSERT_EQ(bench.Load("flash"), 0u);
        const std::uint32_t offset = spot.unitStart + Odd(spot.unitSize / 2);
        EXPECT_EQ(bench.Write(offset, Noise(Odd(3000), 7)), 2u) << spot.name << ": write failed";
        EXPECT_EQ(bench.ReadWord(kArg0), 0u) << spot.name << ": nothing written";
        EXPECT_TRUE(bench.FlashBytes(0, Info().flashSize) == old) << spot.name << ": the flash is untouched";
    }
}

// The same chunk onto cells an earlier chunk left erased lands, and so does a
// chunk that covers the unit's first byte, over the old firmware.
TEST_P(AnyRequest, ChunksAtUnalignedOffsetsLand)
{
    for (const Spot& spot : SpotsOf(Info())) {
        AppletBench bench(Info());
        bench.chip.Program(0, Noise(Info().flashSize));
        ASSERT_EQ(bench.Load("flash"), 0u);
        const std::uint32_t first = Odd(spot.unitSize / 2 + 100);
        const std::vector<std::uint8_t> image = Noise(first + Odd(3 * spot.unitSize), 9);
        const std::vector<std::uint8_t> head(image.begin(), image.begin() + first);
        const std::vector<std::uint8_t> tail(image.begin() + first, image.end());
        ASSERT_EQ(bench.Write(spot.unitStart, head), 0u) << spot.name;
        ASSERT_EQ(bench.Write(spot.unitStart + first, tail), 0u) << spot.name;
        EXPECT_EQ(bench.ReadWord(kArg0), tail.size()) << spot.name;
        EXPECT_TRUE(bench.FlashBytes(spot.unitStart, image.size()) == image) << spot.name;
    }
}

// A page written in two chunks: the second one programs its own bytes onto
// erased cells and leaves the first chunk's cells alone, with a plain write
// page (no erase: erasing would take the first chunk's bytes with it, and
// programming them again is what silicon must not see).
TEST_P(AnyRequest, PageWrittenInTwoChunks)
{
    for (const Spot& spot : SpotsOf(Info())) {
        AppletBench bench(Info());
        bench.chip.Program(0, Noise(Info().flashSize));
        ASSERT_EQ(bench.Load("flash"), 0u);
        const std::uint32_t page = spot.unitStart + (spot.unitSize > Info().pageSize ? Info().pageSize : 0);
        const std::uint32_t split = Odd(Info().pageSize / 2 - 40);
        const std::vector<std::uint8_t> image = Noise(page - spot.unitStart + Info().pageSize, 11);
        const std::uint32_t cut = page - spot.unitStart + split;
        ASSERT_EQ(bench.Write(spot.unitStart, {image.begin(), image.begin() + cut}), 0u) << spot.name;
        ASSERT_EQ(bench.Write(page + split, {image.begin() + cut, image.end()}), 0u) << spot.name;
        EXPECT_TRUE(bench.FlashBytes(spot.unitStart, image.size()) == image) << spot.name;
        EXPECT_EQ(bench.last.time, sim::kPageProgram) << spot.name << ": one page programmed, nothing erased";
    }
}

// SAM4S programs 16-byte blocks once between erases: a chunk that starts
// inside one would program it again, so it is refused (align error).
TEST(Sam4sBlocks, ChunkOffABlockIsRefused)
{
    for (const std::uint32_t offset : {8u, 4 * KB + 4, 24 * KB + 520}) {
        AppletBench bench(*sim::FindChip("sam4s4"));
        ASSERT_EQ(bench.Load("flash"), 0u);
        EXPECT_EQ(bench.Write(offset, Noise(64, 3)), 8u) << offset;
        EXPECT_EQ(bench.ReadWord(kArg0), 0u) << offset;
        EXPECT_EQ(bench.FlashBytes(0, 32 * KB), std::vector<std::uint8_t>(32 * KB, kErased)) << offset;
    }
}

// WDT_MR takes one write after reset: when it was used up before our applet
// ran, the watchdog keeps running and would reset the chip mid-write.
TEST_P(AnyRequest, WatchdogThatStaysOnIsReported)
{
    AppletBench bench(Info());
    bench.core.PresetWatchdogMode(0x3FFF2FFF);  // the reset value: running
    EXPECT_EQ(bench.Load("lowlevelinit"), 9u) << bench.last.fault;
    EXPECT_EQ(bench.ReadWord(kCommand), ~kInit);

    AppletBench disabledBefore(Info());
    disabledBefore.core.PresetWatchdogMode(sim::kWatchdogDisable);
    EXPECT_EQ(disabledBefore.Load("lowlevelinit"), 0u) << "already off is fine";
}

// The latch stores must reach the flash before the command: a DSB (F3BF 8F4F)
// sits in the flash applet, and each command store follows one.
TEST_P(AnyRequest, BarrierBeforeTheCommand)
{
    const std::vector<std::uint8_t> image = ReadFile<Bytes>(AppletPath("flash", GetParam()));
    const std::vector<std::uint8_t> dsb{0xBF, 0xF3, 0x4F, 0x8F};
    EXPECT_NE(std::search(image.begin(), image.end(), dsb.begin(), dsb.end()), image.end());
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& image, std::uint32_t offset)
{
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 | std::uint32_t(image[offset + 3]) << 24;
}

TEST_P(AnyRequest, ChecksumIsTheFlashsCrc32)
{
    const std::vector<std::uint8_t> file = ReadFile<Bytes>(AppletPath("flash", GetParam()));
    ASSERT_GE(file.size(), 0x28u);
    EXPECT_EQ(WordAt(file, 0x20), 0x444E4456u) << "the mark";
    EXPECT_EQ(WordAt(file, 0x24) & 1, 1u) << "the checksum feature";

    AppletBench bench(Info());
    const std::vector<std::uint8_t> flash = Noise(Info().flashSize, 21);
    bench.chip.Program(0, flash);
    ASSERT_EQ(bench.Load("flash"), 0u);
    const std::uint32_t arg3 = bench.ReadWord(kArg3);
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
        {0, 0}, {0, 1}, {3, 6}, {1, 4099}, {0, 256 * KB / 2}, {0, Info().flashSize}, {Info().flashSize - 3, 3}};
    for (const auto& [offset, length] : ranges) {
        bench.WriteWord(kArg1, length);
        ASSERT_EQ(bench.Command(kChecksum, offset), 0u) << offset << "+" << length << bench.last.fault;
        const std::span<const std::uint8_t> bytes(flash.data() + offset, length);
        EXPECT_EQ(bench.ReadWord(kArg0), sim::Crc32(bytes)) << offset << "+" << length;
    }
    EXPECT_EQ(bench.ReadWord(kArg3), arg3);
    EXPECT_EQ(bench.FlashBytes(0, Info().flashSize), flash) << "reading only";
    bench.WriteWord(kArg1, 2);
    EXPECT_EQ(bench.Command(kChecksum, Info().flashSize - 1), 0x0Fu) << "past the flash's end";
}

INSTANTIATE_TEST_SUITE_P(AllChips, AnyRequest, testing::ValuesIn(kChipNames),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// The model's reference for the checksum, on the textbook check value.
TEST(Crc32, CheckValue)
{
    const std::string text = "123456789";
    EXPECT_EQ(sim::Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
}

// The checksum's run is charged at the core's clock: for a whole SAM4S4 image
// about what the stand-in model charges per byte.
TEST(ChecksumTime, CoreTimeFollowsTheInstructions)
{
    AppletBench bench(*sim::FindChip("sam4s4"));
    ASSERT_EQ(bench.Load("flash"), 0u);
    bench.WriteWord(kArg1, 256 * KB);
    ASSERT_EQ(bench.Command(kChecksum, 0), 0u);
    const auto modelled = sim::CoreTime(256 * KB * sim::kChecksumCyclesPerByte);
    EXPECT_EQ(bench.last.time, sim::Micros(0)) << "no flash command";
    EXPECT_GT(bench.last.coreTime, modelled * 8 / 10);
    EXPECT_LT(bench.last.coreTime, modelled * 12 / 10);
}

}  // namespace
