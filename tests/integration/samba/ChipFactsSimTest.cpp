// The route's reading jobs against the simulated chip with our real applets
// on its emulated core: the chip's facts, the dry run, the verify and the
// read equal the simulator's state and leave its flash controller's
// changing commands at none; the update reads the unique identifier and, when
// asked, resets the chip into its new firmware.
#include "samba/SambaUpdater.h"
#include "samba/UpdateState.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace simharness;

// Writes each id byte as two lowercase hex digits, in byte order, so the bytes compare with the
// strings facts.uniqueId and samba.UniqueId() return; bytes 0x40, 0x51 give "4051".
std::string Hex(const sim::UniqueIdBytes& id)
{
    std::string text;
    for (std::uint8_t byte : id) {
        // Two digits plus the terminating null that snprintf always writes; %02x pads a byte such
        // as 0x05 to "05".
        char two[3];
        std::snprintf(two, sizeof two, "%02x", unsigned(byte));
        text += two;
    }
    return text;
}

// Byte i is seed + 17·i, wrapping through the uint8_t cast, so neighbouring bytes differ and a
// reordered read would not match; seed 0x40 gives 0x40, 0x51, 0x62 and so on.
sim::UniqueIdBytes SomeId(std::uint8_t seed)
{
    sim::UniqueIdBytes id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = std::uint8_t(seed + 17 * i);
    return id;
}

// Counts only the commands that change the chip (write, erase, lock, GPNVM); reads are not
// counted, so a job that only reads leaves this true.
bool NothingChanged(const sim::Chip& chip)
{
    const sim::FlashCommandCounts& c = chip.FlashCommands();
    return c.write == 0 && c.erase == 0 && c.lock == 0 && c.gpnvm == 0;
}

// locked lists the region indices locked before the connection; a lockRegionSize of nullopt keeps
// the chip table's region size.
struct FactsCase {
    const char* name;
    const char* chip;
    std::vector<std::uint32_t> locked;
    bool bootFromFlash;
    std::optional<std::uint32_t> lockRegionSize;
};

// Regions 32 and 63 lie past the first 32 lock bits, so the facts must read more than one word of
// them; the last case gives the SAM4S4 16 KB regions in place of its table's.
const FactsCase kFacts[] = {
    {"Sam3s2Erased", "sam3s2", {}, false, std::nullopt},
    {"Sam3s8LockedAndBooting", "sam3s8", {0, 1, 15}, true, std::nullopt},
    {"Sam4s8PastTheFirstLockWord", "sam4s8", {3, 32, 63}, true, std::nullopt},
    {"Sam4s4WithOtherRegions", "sam4s4", {1}, false, 16 * 1024},
};

class ChipFactsOnSim : public testing::TestWithParam<FactsCase> {};

TEST_P(ChipFactsOnSim, EqualTheChipsStateAndChangeNothing)
{
    const FactsCase& c = GetParam();
    sim::SimConfig config = Config(c.chip);
    config.lockedRegions = c.locked;
    config.bootFromFlash = c.bootFromFlash;
    config.lockRegionSize = c.lockRegionSize;
    // The seed follows the number of locked regions, e.g. 1 for the erased case, so cases can
    // share an id.
    config.uniqueId = SomeId(std::uint8_t(c.locked.size() + 1));
    RouteOnSim route(config, false);
    CSambaUpdater samba(route.Factory());
    samba.SetAppletDir(VERDANE_APPLET_DIR);
    ASSERT_GE(route.Connect(samba), 0);
    ASSERT_TRUE(samba.ReadChipFacts()) << samba.Failure().text << ": " << samba.Failure().detail;
    // The port is released and the pty stopped before the chip is read, so the simulator's thread
    // no longer serves the state the checks below compare.
    samba.ReleasePortAndServer();
    route.pty.Stop();

    const sim::Chip& chip = route.device.chip();
    const ChipFacts& facts = samba.Facts();
    EXPECT_EQ(facts.uniqueId, Hex(*config.uniqueId));
    EXPECT_EQ(facts.flash.flashBytes, chip.Info().flashSize);
    EXPECT_EQ(facts.flash.pageBytes, chip.Info().pageSize);
    // Every region is expected at the same size, taken from chip.Info(); for the 16 KB case that
    // is the overridden size, not the table's.
    EXPECT_EQ(facts.flash.lockRegionBytes, std::vector<std::uint32_t>(chip.Info().lockRegionCount,
                                                                      chip.Info().lockRegionSize));
    EXPECT_EQ(facts.locked, chip.LockBits());
    EXPECT_EQ(facts.LockedRegions(), c.locked);
    EXPECT_EQ(facts.BootsFromFlash(), c.bootFromFlash);
    EXPECT_FALSE(facts.SecurityBit());
    EXPECT_TRUE(NothingChanged(chip));
    // gtest streams the message only when the check fails, so front() is called only on a
    // non-empty list.
    EXPECT_TRUE(chip.Faults().Entries().empty()) << chip.Faults().Entries().front();
    EXPECT_TRUE(chip.Unmodelled().Entries().empty()) << chip.Unmodelled().Entries().front();
}

INSTANTIATE_TEST_SUITE_P(Table, ChipFactsOnSim, testing::ValuesIn(kFacts), NameOf{});

// A controller that never becomes ready is named, not waited for.
TEST(ChipFactsOnSimFaults, AHungControllerIsNamed)
{
    sim::SimConfig config = Config("sam4s4");
    // Busy from the controller's first command on: reading the flash descriptor already hangs, and
    // the failure text names that step.
    config.controllerFaults.busyFrom = 1;
    RouteOnSim route(config, false);
    CSambaUpdater samba(route.Factory());
    ASSERT_EQ(route.Connect(samba), 4);
    EXPECT_FALSE(samba.ReadChipFacts());
    EXPECT_EQ(samba.Failure().text, "read of the flash descriptor (the flash controller stays busy)");
}

// The jobs that read, over an old firmware with every region locked.
struct JobCase {
    const char* name;
    SambaJob job;
    bool imageInFlash;  // the flash holds the image (verify: equal)
    bool succeeds;
};

// VerifyDifferent leaves the old firmware in the flash, so the checksum differs and the job ends
// at the verify step.
const JobCase kJobs[] = {
    {"DryRun", SambaJob::DryRun, false, true},
    {"VerifyEqual", SambaJob::Verify, true, true},
    {"VerifyDifferent", SambaJob::Verify, false, false},
    {"Read", SambaJob::Read, false, true},
};

class ReadingJobOnSim : public testing::TestWithParam<JobCase> {};

TEST_P(ReadingJobOnSim, LeavesFlashLocksAndGpnvmAlone)
{
    const std::vector<std::uint8_t> image = Image(40000);
    sim::SimConfig config = Config("sam4s4");
    config.oldFirmware = true;
    if (GetParam().imageInFlash)
        config.flashImage = image;
    RouteOnSim route(config, false);
    // Flash and lock bits are copied before the connection, to show afterwards that the job
    // changed neither.
    const std::vector<std::uint8_t> before(route.device.chip().Flash().begin(), route.device.chip().Flash().end());
    const std::vector<bool> locks = route.device.chip().LockBits();
    CSambaUpdater samba(route.Factory());
    ASSERT_EQ(route.Connect(samba), 4);
    Load(samba, image);
    samba.SetAppletDir(VERDANE_APPLET_DIR);
    samba.SetJob(GetParam().job);
    samba.RunUpdate();
    EXPECT_EQ(samba.WorkerState() == Succeeded, GetParam().succeeds) << samba.Failure().text;
    route.pty.Stop();

    const sim::Chip& chip = route.device.chip();
    EXPECT_TRUE(NothingChanged(chip));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), chip.Flash().begin()));
    EXPECT_EQ(chip.LockBits(), locks);
    EXPECT_FALSE(chip.Gpnvm(1));
    EXPECT_TRUE(chip.Faults().Entries().empty()) << chip.Faults().Entries().front();
    // The jobs that load the flash applet read the unique identifier with it; Read does not, so
    // its identifier stays empty.
    EXPECT_EQ(samba.UniqueId().empty(), GetParam().job == SambaJob::Read) << "read by the jobs that load the applet";
    if (GetParam().job == SambaJob::Read) {
        EXPECT_EQ(samba.TakeFlashRead(), before);
    }
    if (!GetParam().succeeds) {
        EXPECT_EQ(samba.Failure().step, UpdateStep::Verify);
        EXPECT_EQ(samba.Failure().kind, FailureKind::Check);
        // The first index where the image and the old flash differ; the 40000-byte image lies
        // wholly inside the copied flash.
        const auto differs = std::mismatch(image.begin(), image.end(), before.begin());
        EXPECT_EQ(samba.Failure().firstDifference, std::uint32_t(differs.first - image.begin()))
            << "the checksum differed, and the read-back found where";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadingJobOnSim, testing::ValuesIn(kJobs), NameOf{});

TEST(ReadingJobOnSimSize, ReadsTheFirstBytesOrRefusesMoreThanTheFlash)
{
    RouteOnSim route(Config("sam3s2"), false);
    CSambaUpdater samba(route.Factory());
    // The same updater connects twice, once for each run; Connect returns the value this file
    // expects for each chip, 0 here for a SAM3S2.
    ASSERT_EQ(route.Connect(samba), 0);
    samba.SetJob(SambaJob::Read, 1000);
    samba.RunUpdate();
    ASSERT_EQ(samba.WorkerState(), std::uint32_t(Succeeded)) << samba.Failure().text;
    // The SAM3S2 starts erased, so its first 1000 bytes read back as 0xFF.
    EXPECT_EQ(samba.TakeFlashRead(), std::vector<std::uint8_t>(1000, 0xFF));

    ASSERT_EQ(route.Connect(samba), 0);
    // One byte more than the SAM3S2's 128 KB flash, refused at the size check with that flash size
    // reported.
    samba.SetJob(SambaJob::Read, 128 * 1024 + 1);
    samba.RunUpdate();
    EXPECT_EQ(samba.WorkerState(), std::uint32_t(DeviceError));
    EXPECT_EQ(samba.Failure().step, UpdateStep::SizeCheck);
    EXPECT_EQ(samba.Failure().flashSize, 128u * 1024);
}

// The update reads the identifier as it loads our flash applet, and with the
// reset asked for ends by starting the new firmware: the monitor is gone.
TEST(UpdateOnSim, ReadsTheUniqueIdAndResetsIntoTheFirmware)
{
    sim::SimConfig config = Config("sam3s4");
    config.uniqueId = SomeId(0x40);
    RouteOnSim route(config, false);
    CSambaUpdater samba(route.Factory());
    ASSERT_EQ(route.Connect(samba), 1);
    Load(samba, Image(5000));
    samba.SetAppletDir(VERDANE_APPLET_DIR);
    samba.SetResetAfterUpdate(true);
    samba.RunUpdate();
    ASSERT_EQ(samba.WorkerState(), std::uint32_t(Succeeded)) << samba.Failure().text;
    EXPECT_EQ(samba.UniqueId(), Hex(*config.uniqueId));
    EXPECT_TRUE(samba.ChipWasReset());
    // The simulator's side is stopped before its reset count and monitor are read; one reset
    // leaves the chip in its firmware with the monitor unplugged.
    route.pty.Stop();
    EXPECT_EQ(route.device.chip().Resets(), 1u);
    EXPECT_TRUE(route.device.chip().RunsFirmware());
    EXPECT_TRUE(route.device.monitor().Unplugged());
}

}  // namespace
