// Our applet files, run as machine code on the emulated core for each of the
// six chips: the initialise results the host relies on, writes of every
// awkward size onto erased flash and onto an old firmware, locks, GPNVM bits,
// and refusals that leave the flash alone.
#include "AppletBench.h"
#include "sim/chip/TimingModel.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cortextest;

namespace {

constexpr std::uint32_t KB = 1024;
// The flash applet's buffer address. Each file's initial stack pointer must also equal it.
constexpr std::uint32_t kBufferAddress = 0x20001400;

struct ChipCase {
    const char* chip;
    std::uint32_t bufferSize;  // what the flash applet reports for this chip
};

const ChipCase kChips[] = {{"sam3s2", 27 * KB}, {"sam3s4", 43 * KB}, {"sam3s8", 59 * KB},
                           {"sam4s2", 56 * KB}, {"sam4s4", 56 * KB}, {"sam4s8", 64 * KB}};

class EveryChip : public testing::TestWithParam<ChipCase> {
protected:
    // Dereferences FindChip directly, so every name in kChips must be a known chip.
    const sim::ChipInfo& Info() const { return *sim::FindChip(GetParam().chip); }
    // The erase unit that full chunks must start on: SAM4S erases 16 pages at a time.
    std::uint32_t EraseUnit() const { return Info().pageSize == 512 ? 16 * Info().pageSize : Info().pageSize; }
};

std::string ChipName(const testing::TestParamInfo<ChipCase>& p)
{
    return p.param.chip;
}

// Reads a little-endian word. The top byte is widened to uint32 before the shift by 24, because a
// promoted int would overflow for bytes of 0x80 and above.
std::uint32_t WordAt(const std::vector<std::uint8_t>& image, std::uint32_t offset)
{
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 | std::uint32_t(image[offset + 3]) << 24;
}

TEST_P(EveryChip, FilesStartWithStackEntryAndMailbox)
{
    for (const char* kind : {"lowlevelinit", "flash"}) {
        const std::vector<std::uint8_t> image = ReadFile<Bytes>(AppletPath(kind, GetParam().chip));
        // 0x58 is the end of the mailbox: kArg3 sits at offset 0x54 and is four bytes wide.
        ASSERT_GE(image.size(), 0x58u) << kind;
        EXPECT_EQ(WordAt(image, 0), kBufferAddress) << kind << ": stack top just below the buffer";
        const std::uint32_t entry = WordAt(image, 4);
        EXPECT_EQ(entry & 1, 1u) << kind << ": Thumb entry";
        EXPECT_GE(entry & ~1u, kAppletAddress + 0x58) << kind << ": code after the mailbox";
        EXPECT_LT((entry & ~1u) - kAppletAddress, image.size()) << kind;
        // Offset 0x44 is the status word (kStatus minus kAppletAddress). Presetting it to failure
        // means code that never writes a status reports failure.
        EXPECT_EQ(WordAt(image, 0x44), kStatusFail) << kind << ": status preset to a failure";
        EXPECT_LE(kAppletAddress + image.size() + 512, kBufferAddress) << kind << ": room for the stack";
    }
}

// The init run must return 0, replace the command word with its complement, disable the watchdog
// and issue no flash command. Any other command fails.
TEST_P(EveryChip, LowLevelInitDisablesTheWatchdogOnly)
{
    AppletBench bench(Info());
    EXPECT_EQ(bench.Load("lowlevelinit"), 0u) << bench.last.fault;
    EXPECT_EQ(bench.ReadWord(kCommand), ~kInit) << "the command's complement marks the end";
    EXPECT_EQ(bench.core.WatchdogMode(), sim::kWatchdogDisable);
    EXPECT_EQ(bench.flash.Commands(), 0u);
    EXPECT_EQ(bench.Command(kWrite), kStatusFail) << "initialise is its only command";
}

// Initialise returns the flash size in arg0, the buffer in arg1 and its size in arg2. arg3 packs
// the region size in the low 16 bits and the region count in the high 16. For example, SAM4S's 56
// KB is seven 8 KB erase units.
TEST_P(EveryChip, InitialiseReportsGeometryAndBuffer)
{
    AppletBench bench(Info());
    ASSERT_EQ(bench.Load("flash"), 0u) << bench.last.fault;
    EXPECT_EQ(bench.ReadWord(kCommand), ~kInit);
    EXPECT_EQ(bench.ReadWord(kArg0), Info().flashSize);
    const std::uint32_t buffer = bench.ReadWord(kArg1), size = bench.ReadWord(kArg2);
    EXPECT_EQ(buffer, kBufferAddress);
    EXPECT_EQ(size, GetParam().bufferSize);
    EXPECT_LE(buffer + size, sim::kSramBase + Info().sramSize) << "inside SRAM";
    EXPECT_EQ(size % EraseUnit(), 0u) << "whole erase units";
    EXPECT_EQ(bench.ReadWord(kArg3), Info().lockRegionSize | Info().lockRegionCount << 16);
    EXPECT_EQ(bench.flash.Commands(), 1u) << "initialise reads the flash descriptor";
    EXPECT_EQ(bench.flash.ChangingCommands(), 0u) << "and changes nothing";
}

TEST_P(EveryChip, AppletForAnotherChipRefusesToRun)
{
    // Picks the entry after this chip's in Chips(), wrapping with % 6, so the CIDR belongs to a
    // different chip from the one whose applet is loaded.
    const sim::ChipInfo& other = sim::Chips()[(std::size_t(&Info() - sim::Chips().data()) + 1) % 6];
    AppletBench bench(Info(), {}, sim::kDefaultInstructionBudget, other.cidr | 0x1);  // revision 1 of the other chip
    EXPECT_EQ(bench.Load("lowlevelinit"), 1u);
    EXPECT_EQ(bench.Load("flash"), 1u) << "device unknown";
    EXPECT_EQ(bench.ReadWord(kArg0), 0u) << "no geometry reported";
}

// The host's update: unlock the regions the image covers, write it in chunks
// of the buffer size, each where the last one stopped, lock them again.
std::uint32_t Update(AppletBench& bench, const std::vector<std::uint8_t>& image, std::uint32_t chunk,
                     std::vector<std::uint32_t>* counts = nullptr)
{
    // Region size from the low 16 bits of initialise's arg3.
    const std::uint32_t region = bench.ReadWord(kArg3) & 0xFFFF;
    const auto length = std::uint32_t(image.size());
    // Rounds up to the regions the image touches: one byte needs region 0, and region size + 1
    // bytes need regions 0 and 1.
    for (std::uint32_t r = 0; r < (length + region - 1) / region; ++r)
        if (const std::uint32_t status = bench.Command(kUnlock, r))
            return status;
    for (std::uint32_t offset = 0; offset < length;) {
        const std::uint32_t size = std::min(chunk, length - offset);
        if (const std::uint32_t status = bench.Write(offset, {image.begin() + offset, image.begin() + offset + size}))
            return status;
        // Advances by the count the applet reports in arg0, not by the chunk size. A zero count
        // would loop forever, so it returns 0xBAD instead.
        const std::uint32_t written = bench.ReadWord(kArg0);
        if (counts)
            counts->push_back(written);
        if (written == 0)
            return 0xBAD;
        offset += written;
    }
    for (std::uint32_t r = 0; r < (length + region - 1) / region; ++r)
        if (const std::uint32_t status = bench.Command(kLock, r))
            return status;
    return 0;
}

struct SizeCase {
    const char* name;
    std::int64_t pages, regions, flashes, extra;  // size = pages·page + regions·region + flashes·flash + extra
};

const SizeCase kSizes[] = {
    {"One", 0, 0, 0, 1},       {"PageLess1", 1, 0, 0, -1},   {"Page", 1, 0, 0, 0},
    {"PagePlus1", 1, 0, 0, 1}, {"RegionLess1", 0, 1, 0, -1}, {"Region", 0, 1, 0, 0},
    {"RegionPlus1", 0, 1, 0, 1}, {"Flash", 0, 0, 1, 0},
};

class WriteSizes : public testing::TestWithParam<std::tuple<ChipCase, SizeCase, bool>> {};

TEST_P(WriteSizes, ImageLandsAndTheRestOfItsPageIsErased)
{
    const auto& [chipCase, size, oldFirmware] = GetParam();
    const sim::ChipInfo& info = *sim::FindChip(chipCase.chip);
    // Computed in 64 bits so that a -1 extra cannot wrap before the narrowing cast. For example,
    // PageLess1 on 512-byte pages gives 511.
    const auto length = std::uint32_t(size.pages * info.pageSize + size.regions * info.lockRegionSize +
                                      size.flashes * info.flashSize + size.extra);
    AppletBench bench(info);
    // Random flash with every region locked, so the unlocks and the erases in each write are
    // actually needed.
    if (oldFirmware) {
        bench.chip.Program(0, Noise(info.flashSize));
        for (std::uint32_t r = 0; r < info.lockRegionCount; ++r)
            bench.chip.SetLocked(r, true);
    }
    ASSERT_EQ(bench.Load("flash"), 0u);
    // Seeded with the length, so each size writes different data.
    const std::vector<std::uint8_t> image = Noise(length, length);
    std::vector<std::uint32_t> counts;
    ASSERT_EQ(Update(bench, image, chipCase.bufferSize, &counts), 0u);

    EXPECT_EQ(bench.FlashBytes(0, length), image);
    // Rounds the end up to a whole page. For example, 513 bytes on 512-byte pages gives 1024, and
    // bytes 513 to 1023 must read 0xFF. For the Flash size the range is empty.
    const std::uint32_t pageEnd = (length + info.pageSize - 1) / info.pageSize * info.pageSize;
    EXPECT_EQ(bench.FlashBytes(length, pageEnd - length), std::vector<std::uint8_t>(pageEnd - length, 0xFF))
        << "the last page is padded with 0xFF";
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], std::min<std::uint64_t>(chipCase.bufferSize, length - i * chipCase.bufferSize))
            << "each write reports the bytes it was given";
    EXPECT_EQ(bench.flash.CommandsWhileBusy(), 0u) << "the applet waits for FRDY";
}

INSTANTIATE_TEST_SUITE_P(Table, WriteSizes,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kSizes), testing::Bool()),
                         [](const auto& p) {
                             // Test names take the form chip_size_mode, for example
                             // sam4s4_PagePlus1_OntoErasedFlash.
                             return std::string(std::get<0>(p.param).chip) + "_" + std::get<1>(p.param).name +
                                    (std::get<2>(p.param) ? "_OverOldFirmware" : "_OntoErasedFlash");
                         });

// Chunks that start inside pages and erase units: an erase must never wipe
// what an earlier chunk of the same update wrote. SAM4S chunks start on its
// 16-byte programming blocks.
TEST_P(EveryChip, OddChunksOverOldFirmwareKeepEarlierBytes)
{
    AppletBench bench(Info());
    bench.chip.Program(0, Noise(Info().flashSize));
    ASSERT_EQ(bench.Load("flash"), 0u);
    // Three erase units plus 24 KB plus 777 bytes, so the last chunk is partial and chunks fall
    // across unit boundaries.
    const std::vector<std::uint8_t> image = Noise(3 * EraseUnit() + 24 * KB + 777, 5);
    // 1008 is 63 blocks of 16 bytes.
    ASSERT_EQ(Update(bench, image, Info().pageSize == 512 ? 1008 : 1000), 0u);
    EXPECT_EQ(bench.FlashBytes(0, image.size()), image);
}

TEST_P(EveryChip, ProgrammingTimeFollowsTheTimingModel)
{
    // Unlocks regions 0 to 3 before writing.
    AppletBench bench(Info());
    ASSERT_EQ(bench.Load("flash"), 0u);
    for (std::uint32_t r = 0; r < 4; ++r)
        ASSERT_EQ(bench.Command(kUnlock, r), 0u);
    for (const auto& [offset, length] : {std::pair{0u, 16 * KB}, std::pair{16 * KB, 8 * KB}, std::pair{24 * KB, 512u}}) {
        ASSERT_EQ(bench.Write(offset, Noise(length, offset)), 0u);
        // `last.time` is the time the core charged for the run. It must equal the model's figure
        // for the same span.
        EXPECT_EQ(bench.last.time, sim::ProgramTime(Info(), offset, length)) << offset;
    }
}

TEST_P(EveryChip, LockedRegionRefusesTheWholeChunk)
{
    AppletBench bench(Info());
    bench.chip.SetLocked(1, true);
    ASSERT_EQ(bench.Load("flash"), 0u);
    const std::uint32_t region = Info().lockRegionSize;
    const std::vector<std::uint8_t> data = Noise(2 * Info().pageSize, 3);
    // Two pages starting one page before region 1. The whole chunk is refused with status 4, even
    // the part in unlocked region 0.
    EXPECT_EQ(bench.Write(region - Info().pageSize, data), 4u) << "protect fail: crosses into region 1";
    EXPECT_EQ(bench.ReadWord(kArg0), 0u) << "nothing written";
    EXPECT_EQ(bench.FlashBytes(0, 2 * region), std::vector<std::uint8_t>(2 * region, 0xFF)) << "not even region 0";

    EXPECT_EQ(bench.Command(kUnlock, 1), 0u);
    EXPECT_FALSE(bench.chip.Locked(1));
    EXPECT_EQ(bench.Write(region - Info().pageSize, data), 0u);
    EXPECT_EQ(bench.FlashBytes(region - Info().pageSize, data.size()), data);
    // Also checks that the highest region index is accepted.
    EXPECT_EQ(bench.Command(kLock, Info().lockRegionCount - 1), 0u);
    EXPECT_TRUE(bench.chip.Locked(Info().lockRegionCount - 1));
}

// The host reads argument 3 after unlocks and writes, arguments 1 and 2
// after unlocks.
TEST_P(EveryChip, CommandsLeaveTheInitialiseResults)
{
    AppletBench bench(Info());
    ASSERT_EQ(bench.Load("flash"), 0u);
    const std::uint32_t arg1 = bench.ReadWord(kArg1), arg2 = bench.ReadWord(kArg2), arg3 = bench.ReadWord(kArg3);
    EXPECT_EQ(bench.Command(kUnlock, 0), 0u);
    EXPECT_EQ(bench.ReadWord(kCommand), ~kUnlock);
    EXPECT_EQ(bench.ReadWord(kArg1), arg1);
    EXPECT_EQ(bench.ReadWord(kArg2), arg2);
    EXPECT_EQ(bench.ReadWord(kArg3), arg3);
    EXPECT_EQ(bench.Write(0, Noise(100)), 0u);
    EXPECT_EQ(bench.ReadWord(kArg3), arg3);
}

// Gpnvm(action, bit): action 1 sets the bit and 0 clears it. Bit 0 is refused before any
// controller command, as the unchanged count shows.
TEST_P(EveryChip, GpnvmSetsAndClearsTheBootBitButNeverTheSecurityBit)
{
    AppletBench bench(Info());
    ASSERT_EQ(bench.Load("flash"), 0u);
    EXPECT_EQ(bench.Gpnvm(1, 1), 0u);
    EXPECT_TRUE(bench.chip.Gpnvm(1));
    EXPECT_EQ(bench.Gpnvm(0, 1), 0u);
    EXPECT_FALSE(bench.chip.Gpnvm(1));
    const std::uint32_t commands = bench.flash.Commands();
    EXPECT_EQ(bench.Gpnvm(1, 0), kStatusFail) << "the security bit would lock the chip for good";
    EXPECT_FALSE(bench.chip.Gpnvm(0));
    EXPECT_EQ(bench.flash.Commands(), commands) << "refused before the controller";
}

// The identifier comes back in arguments 0 to 3 as the flash's first four
// words show it, with the flash shown again afterwards; the run reads, and
// changes nothing. It needs no initialise first.
TEST_P(EveryChip, UniqueIdCommandReadsTheIdentifierAndShowsTheFlashAgain)
{
    // Loads the image without Load, because this command needs no initialise. The first 64 flash
    // bytes are noise, so a read through the bus shows whether flash or the identifier is mapped.
    AppletBench bench(Info());
    sim::UniqueIdBytes id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = std::uint8_t(0xA0 + i * 7);
    bench.chip.SetUniqueId(id);
    bench.chip.Program(0, Noise(64));
    const std::vector<std::uint8_t> image = ReadFile<Bytes>(AppletPath("flash", GetParam().chip));
    ASSERT_FALSE(image.empty());
    bench.WriteBlock(kAppletAddress, image);
    // Offset 0x24 is vector word 9, which holds the feature bits.
    EXPECT_EQ(WordAt(image, 0x24) & kFeatureUniqueId, kFeatureUniqueId) << "the file offers it";

    ASSERT_EQ(bench.Command(kUniqueId), 0u) << bench.last.fault;
    EXPECT_EQ(bench.ReadWord(kCommand), ~kUniqueId);
    for (std::uint32_t word = 0; word < 4; ++word)
        EXPECT_EQ(bench.ReadWord(kArg0 + 4 * word), WordAt({id.begin(), id.end()}, 4 * word)) << word;
    EXPECT_FALSE(bench.flash.ReadingUniqueId()) << "stopped";
    EXPECT_EQ(bench.flash.ReadRegister(sim::kEefcFsr) & sim::kFsrReady, sim::kFsrReady);
    sim::Bus bus(bench.chip, bench.flash);
    // A host read at the flash base must return the noise again, so the identifier read was ended.
    EXPECT_EQ(bus.Read(sim::kFlashBase, 4, sim::Master::Host).value, WordAt(Noise(64), 0)) << "the flash again";
    EXPECT_EQ(bench.flash.ChangingCommands(), 0u);
    EXPECT_TRUE(bench.chip.Faults().Entries().empty()) << bench.chip.Faults().Entries().front();
}

INSTANTIATE_TEST_SUITE_P(AllChips, EveryChip, testing::ValuesIn(kChips), ChipName);

// Unknown commands and bad arguments: the notes' status codes, and neither
// the flash, its lock bits nor the GPNVM bits change.
struct Refusal {
    const char* name;
    std::uint32_t command, arg0, arg1, arg2;  // arg0 0xB0F: the buffer address
    std::uint32_t status;
};

constexpr std::uint32_t kBuf = 0xB0F;
constexpr std::uint32_t kFlashSize = 256 * KB;  // sam4s4
// 11 bytes at size - 10 end one byte past the flash. 0xFFFFFFF8 + 16 wraps in 32 bits. 0x20000800
// is the applet address. 56 KB + 1 is one byte more than sam4s4's buffer. Index 32 is past its 32
// regions.
const Refusal kRefusals[] = {
    {"CommandOne", 1, 0, 0, 0, 0x0F},
    {"CommandThree", 3, 0, 0, 0, 0x0F},
    {"CommandSeven", 7, 0, 0, 0, 0x0F},
    {"CommandAllOnes", 0xFFFFFFFF, 0, 0, 0, 0x0F},
    {"WriteOneBytePastTheEnd", 2, kBuf, 11, kFlashSize - 10, 2},
    {"WriteFromPastTheEnd", 2, kBuf, 1, kFlashSize, 2},
    {"WriteWithAHugeOffset", 2, kBuf, 16, 0xFFFFFFF8, 2},
    {"BufferBelowTheBufferArea", 2, 0x20000800, 16, 0, 8},
    {"BufferRunsPastItsEnd", 2, kBuf, 56 * KB + 1, 0, 8},
    {"BufferOutsideSram", 2, 0x00400000, 16, 0, 8},
    {"LockPastTheLastRegion", 4, 32, 0, 0, 4},
    {"UnlockAllOnes", 5, 0xFFFFFFFF, 0, 0, 5},
    {"GpnvmActionTwo", 6, 2, 1, 0, 0x0F},
    {"GpnvmSecurityBit", 6, 1, 0, 0, 0x0F},
    {"GpnvmBitTwo", 6, 1, 2, 0, 0x0F},
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, LeaveFlashLocksAndGpnvmAlone)
{
    const Refusal& r = GetParam();
    AppletBench bench(*sim::FindChip("sam4s4"));
    const std::vector<std::uint8_t> old = Noise(kFlashSize);
    bench.chip.Program(0, old);
    bench.chip.SetLocked(3, true);
    ASSERT_EQ(bench.Load("flash"), 0u);
    // Snapshots arg3 and the controller's command count after initialise, so the refusal alone is
    // measured.
    const std::uint32_t arg3 = bench.ReadWord(kArg3);
    const std::uint32_t commands = bench.flash.Commands();
    // arg1 and arg2 go in first, since Command writes only arg0 and the command word.
    bench.WriteWord(kArg1, r.arg1);
    bench.WriteWord(kArg2, r.arg2);
    EXPECT_EQ(bench.Command(r.command, r.arg0 == kBuf ? bench.buffer : r.arg0), r.status) << bench.last.fault;
    EXPECT_EQ(bench.ReadWord(kCommand), ~r.command);
    EXPECT_EQ(bench.ReadWord(kArg3), arg3);
    // A refusal may read the flash descriptor once, but nothing that changes the flash may reach
    // the controller.
    EXPECT_LE(bench.flash.Commands(), commands + 1) << "at most the flash descriptor was read";
    EXPECT_EQ(bench.flash.ChangingCommands(), 0u) << "nothing that changes the flash reached the controller";
    EXPECT_EQ(bench.FlashBytes(0, kFlashSize), old);
    // Only region 3 was locked, and both GPNVM bits start clear.
    std::vector<bool> locks(32, false);
    locks[3] = true;
    EXPECT_EQ(bench.chip.LockBits(), locks);
    EXPECT_EQ(bench.chip.GpnvmBits(), std::vector<bool>(2, false));
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
