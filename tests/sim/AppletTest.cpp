// The applet files and the mailbox contract, end to end over the monitor's
// byte stream: load with S, run with G, read the results back with w.
#include "MonitorHost.h"
#include "samba/SambaUpdater.h"
#include "TestFiles.h"

#include <gtest/gtest.h>


using namespace simtest;
using sim::AppletKind;

namespace {

// Builds a little-endian 32-bit word from the four bytes at offset, so offset + 3 must lie inside
// image. The last byte is widened to unsigned before its shift, so bit 31 never lands in a signed
// int.
std::uint32_t WordAt(const std::vector<std::uint8_t>& image, std::uint32_t offset)
{
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 | std::uint32_t(image[offset + 3]) << 24;
}

// Each parameter pairs a row index into sim::Chips() with an applet kind.
class AppletFiles : public testing::TestWithParam<std::tuple<int, AppletKind>> {
protected:
    // The same index also picks the row of AppletPathTable in PathIsTheUpdatersPath, so the two
    // tables must keep one chip order.
    const sim::ChipInfo& Chip() const { return sim::Chips()[std::size_t(std::get<0>(GetParam()))]; }
    AppletKind Kind() const { return std::get<1>(GetParam()); }
};

TEST_P(AppletFiles, BuiltFileIsTheGeneratorsImage)
{
    // The file on disk under the simulator's applet directory must equal, byte for byte, the image
    // the generator builds now.
    const std::string path = std::string(VERDANE_SIM_APPLET_DIR) + "/" + sim::AppletRelativePath(Kind(), Chip());
    EXPECT_EQ(ReadFile<Bytes>(path), sim::BuildAppletImage(Kind(), Chip())) << path;
}

TEST_P(AppletFiles, PathIsTheUpdatersPath)
{
    const AppletPaths& row = AppletPathTable[std::get<0>(GetParam())];
    EXPECT_EQ(sim::AppletRelativePath(Kind(), Chip()), Kind() == AppletKind::Flash ? row.flash : row.lowLevelInit);
}

// What a real chip would do with the file: set the stack, call the entry,
// which must be a `bx lr` inside the image, and leave the failure status.
TEST_P(AppletFiles, IsInertOnARealChip)
{
    // Word 0 of the image is the initial stack pointer and word 4 the entry address.
    const std::vector<std::uint8_t> image = sim::BuildAppletImage(Kind(), Chip());
    const std::uint32_t stack = WordAt(image, 0), entry = WordAt(image, 4);
    EXPECT_GE(stack, sim::kSramBase);
    EXPECT_LE(stack, sim::kSramBase + Chip().sramSize);
    // The stack value must lie within SRAM, with its top end allowed, and be a multiple of 8.
    EXPECT_EQ(stack % 8, 0u);
    ASSERT_EQ(entry & 1, 1u) << "Thumb entry";
    // Clearing the Thumb bit and subtracting the load address gives the entry's byte offset in the
    // file: an entry at the load address plus 0x41 gives offset 0x40.
    const std::uint32_t offset = (entry & ~1u) - sim::kAppletLoadAddress;
    ASSERT_LT(offset + 1, image.size());
    // The two bytes at the entry form one little-endian halfword, which must equal the encoding of
    // bx lr.
    EXPECT_EQ(image[offset] | image[offset + 1] << 8, 0x4770) << "bx lr";
    // The status word lies 4 bytes into the mailbox. The file presets it to a nonzero value, so an
    // applet that only returns leaves a failure behind.
    EXPECT_NE(WordAt(image, sim::kMailboxOffset + 4), 0u) << "status preset to a failure";
}

// Range(0, 6) covers all six chip rows, each with both kinds, which gives twelve cases for every
// test above.
INSTANTIATE_TEST_SUITE_P(AllChips, AppletFiles,
                         testing::Combine(testing::Range(0, 6), testing::Values(AppletKind::LowLevelInit,
                                                                                AppletKind::Flash)));

// Row n of the simulator's chip table must carry the same chip ID as row n of the updater's
// ChipIdTable.
TEST(ChipTable, MatchesTheUpdatersChipIds)
{
    ASSERT_EQ(sim::Chips().size(), 6u);
    for (std::size_t row = 0; row < 6; ++row)
        EXPECT_EQ(sim::Chips()[row].cidr, ChipIdTable[row].value) << sim::Chips()[row].name;
}

// One device with the flash applet loaded and initialised.
class FlashApplet : public testing::Test {
protected:
    // Each test starts on a running monitor with the flash applet loaded. initStatus keeps the
    // status that loading, initialise included, returned.
    explicit FlashApplet(const char* chip = "sam4s4") : device(simtest::Config(chip)), host(device)
    {
        host.Normal();
        initStatus = host.LoadApplet(sim::BuildAppletImage(AppletKind::Flash, device.chip().Info()));
    }

    // The host's write command for one chunk; returns the status.
    std::uint32_t Write(std::uint32_t offset, const std::vector<std::uint8_t>& data)
    {
        // The chunk goes into the applet's buffer first. The command word and its three arguments
        // follow: buffer address, byte count and flash offset. Run then starts the applet and
        // returns the status.
        host.WriteBlock(sim::kAppletBufferAddress, data);
        host.WriteWord(kCommand, sim::kCommandWrite);
        host.WriteWord(kArg0, sim::kAppletBufferAddress);
        host.WriteWord(kArg1, std::uint32_t(data.size()));
        host.WriteWord(kArg2, offset);
        return host.Run();
    }
    std::vector<std::uint8_t> Flash(std::uint32_t offset, std::size_t size)
    {
        // Copies size bytes of the simulated flash from offset without a bounds check, so offset +
        // size must stay within flash.
        const auto flash = device.chip().Flash();
        return {flash.begin() + offset, flash.begin() + offset + std::ptrdiff_t(size)};
    }

    sim::SimDevice device;
    MonitorHost host;
    std::uint32_t initStatus = 0;
};

TEST_F(FlashApplet, UpdateLikeTheHostDoes)
{
    ASSERT_EQ(initStatus, 0u);
    // 20000 bytes span three 8 KB regions (16384 < 20000 ≤ 24576). Regions 0 to 2 are unlocked,
    // written in chunks of 12000 and 8000 bytes, then locked again.
    const std::vector<std::uint8_t> image = Pattern<Bytes>(20000, 7);  // three 8 KB regions
    for (std::uint32_t region = 0; region < 3; ++region)
        EXPECT_EQ(host.Command(sim::kCommandUnlock, region), 0u);
    EXPECT_EQ(Write(0, {image.begin(), image.begin() + 12000}), 0u);
    // After a write, argument 0 holds the number of bytes written.
    EXPECT_EQ(host.ReadWord(kArg0), 12000u) << "bytes written";
    EXPECT_EQ(Write(12000, {image.begin() + 12000, image.end()}), 0u);
    for (std::uint32_t region = 0; region < 3; ++region)
        EXPECT_EQ(host.Command(sim::kCommandLock, region), 0u);
    // A GPNVM request with argument 0 set to 1 and argument 1 naming bit 1; the checks below find
    // bit 1 set and bit 0 left clear.
    host.WriteWord(kCommand, sim::kCommandGpnvm);
    host.WriteWord(kArg0, 1);
    host.WriteWord(kArg1, 1);
    EXPECT_EQ(host.Run(), 0u);

    EXPECT_EQ(Flash(0, image.size()), image);
    EXPECT_EQ(Flash(std::uint32_t(image.size()), 4), std::vector<std::uint8_t>(4, 0xFF)) << "rest stays erased";
    // Of the sam4s4's 32 lock regions, only 0 to 2 end up locked.
    std::vector<bool> locked(32, false);
    locked[0] = locked[1] = locked[2] = true;
    EXPECT_EQ(device.chip().LockBits(), locked);
    EXPECT_TRUE(device.chip().Gpnvm(1));
    EXPECT_FALSE(device.chip().Gpnvm(0));
}

// The host reads argument 3 after the unlocks and writes, and arguments 1 and
// 2 after the unlocks: those commands must leave them alone.
TEST_F(FlashApplet, CommandsKeepTheInitialiseResults)
{
    // Initialise leaves its results in arguments 1 to 3. Unlock, write and lock must not overwrite
    // them, because the host still reads them after those commands.
    const std::uint32_t arg1 = host.ReadWord(kArg1), arg2 = host.ReadWord(kArg2), arg3 = host.ReadWord(kArg3);
    for (std::uint32_t region = 0; region < 4; ++region)
        EXPECT_EQ(host.Command(sim::kCommandUnlock, region), 0u);
    EXPECT_EQ(host.ReadWord(kArg1), arg1);
    EXPECT_EQ(host.ReadWord(kArg2), arg2);
    EXPECT_EQ(host.ReadWord(kArg3), arg3);
    EXPECT_EQ(Write(0, Pattern<Bytes>(100, 1)), 0u);
    EXPECT_EQ(host.ReadWord(kArg3), arg3);
    EXPECT_EQ(host.Command(sim::kCommandLock, 0), 0u);
    EXPECT_EQ(host.ReadWord(kArg3), arg3);
}

TEST_F(FlashApplet, LockedRegionRefusesWrites)
{
    // Region 1 starts at 8192, so the 300-byte write at 8000 crosses from region 0 into it.
    // Locking region 1 alone makes the whole write fail, and no byte is written.
    EXPECT_EQ(host.Command(sim::kCommandLock, 1), 0u);
    EXPECT_EQ(Write(8000, Pattern<Bytes>(300, 1)), std::uint32_t(sim::kStatusProtectFail)) << "crosses into region 1";
    EXPECT_EQ(Flash(8000, 300), std::vector<std::uint8_t>(300, 0xFF)) << "nothing written";
    EXPECT_EQ(host.Command(sim::kCommandUnlock, 1), 0u);
    EXPECT_EQ(Write(8000, Pattern<Bytes>(300, 1)), 0u);
    EXPECT_EQ(Flash(8000, 300), Pattern<Bytes>(300, 1));
}

TEST_F(FlashApplet, RejectsOutOfRangeArguments)
{
    // Region 32 and 0xFFFFFFFF are past the last region, 31. A write ending one byte past 256 KB
    // fails, while one ending exactly at 256 KB succeeds. Command 7 is unknown.
    EXPECT_NE(host.Command(sim::kCommandUnlock, 32), 0u) << "sam4s4 has regions 0 to 31";
    EXPECT_NE(host.Command(sim::kCommandLock, 0xFFFFFFFF), 0u);
    EXPECT_NE(Write(256 * 1024 - 10, Pattern<Bytes>(11, 0)), 0u) << "one byte past the end of flash";
    EXPECT_EQ(Write(256 * 1024 - 10, Pattern<Bytes>(10, 0)), 0u) << "up to the last byte is fine";
    EXPECT_EQ(host.Command(sim::kCommandLock, 31), 0u);
    EXPECT_NE(host.Command(7, 0), 0u) << "unknown command";
    host.WriteWord(kCommand, sim::kCommandGpnvm);
    host.WriteWord(kArg0, 1);
    host.WriteWord(kArg1, 2);
    EXPECT_NE(host.Run(), 0u) << "no GPNVM bit 2";
}

TEST_F(FlashApplet, WriteFromOutsideSramFails)
{
    host.WriteWord(kCommand, sim::kCommandWrite);
    host.WriteWord(kArg0, 0x2000F000);
    // The buffer is given as 0x2000F000, and 0x2000 bytes from there end at 0x20011000.
    host.WriteWord(kArg1, 0x2000);  // runs past the end of 64 KB of SRAM
    host.WriteWord(kArg2, 0);
    EXPECT_NE(host.Run(), 0u);
}

struct InitCase {
    const char* chip;
    // The buffer size the flash applet's initialise must report for that chip.
    std::uint32_t bufferSize;
};

class FlashAppletInit : public testing::TestWithParam<InitCase> {};

TEST_P(FlashAppletInit, ReportsTheChipsGeometry)
{
    sim::SimDevice device(simtest::Config(GetParam().chip));
    MonitorHost host(device);
    host.Normal();
    const sim::ChipInfo& info = device.chip().Info();
    // The low-level-init applet runs first, then the flash applet's initialise fills the arguments
    // read below.
    EXPECT_EQ(host.LoadApplet(sim::BuildAppletImage(AppletKind::LowLevelInit, info)), 0u);
    ASSERT_EQ(host.LoadApplet(sim::BuildAppletImage(AppletKind::Flash, info)), 0u);
    EXPECT_EQ(host.ReadWord(kArg0), info.flashSize);
    const std::uint32_t buffer = host.ReadWord(kArg1), size = host.ReadWord(kArg2);
    EXPECT_GE(buffer, sim::kAppletLoadAddress + sim::kAppletImageSize) << "after the applet";
    EXPECT_LE(buffer + size, sim::kSramBase + info.sramSize) << "inside SRAM";
    EXPECT_EQ(size, GetParam().bufferSize);
    // Argument 3 holds the region size in its low 16 bits and the region count above them: 32
    // regions of 8 KB give 0x202000.
    EXPECT_EQ(host.ReadWord(kArg3), info.lockRegionSize | info.lockRegionCount << 16);
}

INSTANTIATE_TEST_SUITE_P(AllChips, FlashAppletInit,
                         testing::Values(InitCase{"sam3s2", 22 * 1024}, InitCase{"sam3s4", 38 * 1024},
                                         InitCase{"sam3s8", 54 * 1024}, InitCase{"sam4s2", 54 * 1024},
                                         InitCase{"sam4s4", 54 * 1024}, InitCase{"sam4s8", 64 * 1024}),
                         [](const auto& p) { return std::string(p.param.chip); });

// Anything that is not exactly one of the stand-ins runs as machine code on
// the emulated core: the stand-in's own `bx lr` returns at once and the
// status word keeps the file's failure preset; an entry that is not Thumb
// code, or one that runs off into empty SRAM, hangs the chip.
struct Corruption {
    const char* name;
    std::uint32_t offset;
    std::uint8_t value;
    bool hangs;
};

class NotOurApplet : public testing::TestWithParam<Corruption> {};

TEST_P(NotOurApplet, ChangesNothing)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    MonitorHost host(device);
    host.Normal();
    std::vector<std::uint8_t> image = sim::BuildAppletImage(AppletKind::Flash, device.chip().Info());
    // A single byte of an otherwise correct image is replaced with value.
    image[GetParam().offset] = GetParam().value;
    if (GetParam().hangs) {
        host.WriteBlock(sim::kAppletLoadAddress, image);
        host.Go(sim::kAppletLoadAddress);
        // A hung chip is observed as the monitor answering nothing to a read of the status word.
        EXPECT_EQ(host.Send("w20000844,#"), "") << "the monitor is silent";
    } else {
        // The image does not hang, but it acts as no applet. Its status stays at the preset, no
        // flash size is reported, and a lock command fails the same way.
        EXPECT_EQ(host.LoadApplet(image), sim::kPresetStatus);
        EXPECT_EQ(host.ReadWord(kArg0), 0u) << "no flash size reported";
        EXPECT_EQ(host.Command(sim::kCommandLock, 0), sim::kPresetStatus);
    }
    // In every case region 0 stays unlocked.
    EXPECT_FALSE(device.chip().Locked(0));
}

// ArmEntry writes an even value to the entry's low byte, which clears its Thumb bit.
// EntryOutsideImage changes the entry's second byte, and Tag and Kind each alter one byte of the
// image's marker.
INSTANTIATE_TEST_SUITE_P(Table, NotOurApplet,
                         testing::Values(Corruption{"ArmEntry", 4, 0x58, true},
                                         Corruption{"EntryOutsideImage", 5, 0x09, true},
                                         Corruption{"Tag", sim::kTagOffset + 3, 'd', false},
                                         Corruption{"Kind", sim::kKindOffset, 'F', false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Applet, LoadedElsewhereIsNotRecognised)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    MonitorHost host(device);
    host.Normal();
    // The image is placed at 0x20001000 instead of the load address. Its mailbox words are written
    // at the same offsets from that base, with the command at 0x40 and argument 0 at 0x48.
    host.WriteBlock(0x20001000, sim::BuildAppletImage(AppletKind::Flash, device.chip().Info()));
    host.WriteWord(0x20001040, sim::kCommandLock);
    host.WriteWord(0x20001048, 0);
    host.Go(0x20001000);
    // Run as plain code its text clobbers r4, which hangs the monitor.
    EXPECT_EQ(device.chip().Read(0x20001044, 4), sim::kPresetStatus);
    // The status keeps its preset and region 0 stays unlocked: moved away from its load address,
    // the image is not acted on as an applet.
    EXPECT_FALSE(device.chip().Locked(0));
}

TEST(Applet, ForAnotherChipReportsDeviceUnknown)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    MonitorHost host(device);
    host.Normal();
    // A sam4s8 flash applet run on a sam4s4 reports kStatusDeviceUnknown instead of acting.
    EXPECT_EQ(host.LoadApplet(sim::BuildAppletImage(AppletKind::Flash, *sim::FindChip("sam4s8"))),
              std::uint32_t(sim::kStatusDeviceUnknown));
}

}  // namespace
