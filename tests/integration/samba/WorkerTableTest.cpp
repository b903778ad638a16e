// The update worker against the simulated printer, for each of the six chips:
// which applet commands it runs with which arguments, where each chunk starts,
// what the progress shows, and how every kind of fault ends.
#include "SimHarness.h"
#include "TestSupport.h"
#include "samba/AppletMailbox.h"
#include "samba/UpdateState.h"

#include "TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <span>

namespace {

using namespace simharness;

// Passes every call to our server and notes each applet run with the mailbox
// words written before it, and the progress the worker showed at that moment.
class RecordingServer : public SambaServer {
public:
    struct AppletRun {
        std::uint32_t command, arg0, arg1, arg2;
        std::uint32_t progressBefore;
    };

    RecordingServer(std::shared_ptr<SambaServer> inner, const CSambaUpdater* samba) : m_inner(inner), m_samba(samba) {}

    std::int32_t OpenPath(const std::string& path, std::int32_t* handle) override
    {
        return m_inner->OpenPath(path, handle);
    }

    void SbScanPorts(std::uint8_t** list) override { m_inner->SbScanPorts(list); }
    void SbOpen(const std::uint8_t* name, std::int32_t* handle) override { m_inner->SbOpen(name, handle); }
    void SbClose(std::int32_t handle) override
    {
        ++closes;
        m_inner->SbClose(handle);
    }
    void SbReadWord(std::int32_t h, std::int32_t* value, std::int32_t address, std::int32_t* error) override
    {
        m_inner->SbReadWord(h, value, address, error);
    }
    void SbWriteWord(std::int32_t h, std::int32_t value, std::int32_t address, std::int32_t* error) override
    {
        m_mailbox[std::uint32_t(address)] = std::uint32_t(value);
        m_inner->SbWriteWord(h, value, address, error);
    }
    void SbWriteBlock(std::int32_t h, std::int32_t address, const std::uint8_t* data, std::int32_t length,
                      std::int32_t* error) override
    {
        writes.push_back({std::uint32_t(address), std::uint32_t(length)});
        m_inner->SbWriteBlock(h, address, data, length, error);
    }
    void SbGo(std::int32_t h, std::int32_t address, std::int32_t* error) override
    {
        runs.push_back({m_mailbox[kMailboxCommand], m_mailbox[kMailboxArg0], m_mailbox[kMailboxArg1],
                        m_mailbox[kMailboxArg2], m_samba->Progress()});
        m_inner->SbGo(h, address, error);
    }
    void SbReadBlock(std::int32_t h, std::int32_t address, std::uint8_t* data, std::int32_t length,
                     std::int32_t* error) override
    {
        reads.push_back({std::uint32_t(address), std::uint32_t(length)});
        m_inner->SbReadBlock(h, address, data, length, error);
    }

    // Argument 0 of every run of a command (the region number for lock and unlock).
    std::vector<std::uint32_t> Arg0Of(std::uint32_t command) const { return Field(command, &AppletRun::arg0); }
    std::vector<std::uint32_t> Arg2Of(std::uint32_t command) const { return Field(command, &AppletRun::arg2); }
    std::vector<std::uint32_t> Field1OfWrites() const { return Field(kAppletWrite, &AppletRun::arg1); }
    std::vector<std::uint32_t> Field(std::uint32_t command, int arg) const
    {
        return Field(command, arg == 0 ? &AppletRun::arg0 : arg == 1 ? &AppletRun::arg1 : &AppletRun::arg2);
    }
    std::vector<std::uint32_t> Progress() const
    {
        std::vector<std::uint32_t> seen;
        for (const AppletRun& run : runs)
            if (seen.empty() || seen.back() != run.progressBefore)
                seen.push_back(run.progressBefore);
        return seen;
    }

    std::vector<AppletRun> runs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;   // block reads: address, length
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // block writes: address, length
    int closes = 0;

private:
    std::vector<std::uint32_t> Field(std::uint32_t command, std::uint32_t AppletRun::*field) const
    {
        std::vector<std::uint32_t> values;
        for (const AppletRun& run : runs)
            if (run.command == command)
                values.push_back(run.*field);
        return values;
    }

    std::shared_ptr<SambaServer> m_inner;
    const CSambaUpdater* m_samba;
    std::map<std::uint32_t, std::uint32_t> m_mailbox;
};

// One update on a simulated chip, start to published outcome.
struct Update {
    explicit Update(const sim::SimConfig& config, MonitorTimeouts timeouts = QuickTimeouts())
        : route(config, false, timeouts)
    {
        recorder = std::make_shared<RecordingServer>(
            std::make_shared<RomMonitorServer>(timeouts, ListAsMonitor(route.pty.SlavePath())), &samba);
        factory = std::make_unique<FakeSambaFactory>(recorder);
        samba.SetServerFactory(factory->Make());
    }

    std::uint32_t Run(const std::vector<std::uint8_t>& image, const std::string& appletDir = VERDANE_SIM_APPLET_DIR,
                      bool verify = true)
    {
        if (route.Connect(samba) < 0)
            return 0;
        Load(samba, image);
        samba.SetAppletDir(appletDir);
        samba.SetVerifyAfterWrite(verify);
        samba.StartUpdate();
        while (samba.WorkerState() == Updating)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The simulator's thread is done with the chip once it has stopped;
        // only then does the test look at the chip's state.
        route.pty.Stop();
        return samba.WorkerState();
    }

    sim::Chip& chip() { return route.device.chip(); }

    RouteOnSim route;
    CSambaUpdater samba;
    std::shared_ptr<RecordingServer> recorder;
    std::unique_ptr<FakeSambaFactory> factory;
};

std::vector<std::uint32_t> Count(std::uint32_t n)
{
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

class EveryChip : public ::testing::TestWithParam<const char*> {
protected:
    sim::SimConfig Config() const { return simharness::Config(GetParam()); }
    const sim::ChipInfo& Chip() const { return *sim::FindChip(GetParam()); }
};

// Set as the boot image, nothing would start: an empty image is refused
// before a single applet runs, and the boot bit stays as it was.
TEST_P(EveryChip, EmptyImageIsRefusedBeforeAnythingRuns)
{
    Update u(Config());
    ASSERT_EQ(u.Run({}), DeviceError);
    EXPECT_EQ(u.samba.Failure().step, UpdateStep::Image);
    EXPECT_EQ(u.samba.Failure().kind, FailureKind::Check);
    EXPECT_TRUE(u.recorder->runs.empty());
    EXPECT_FALSE(u.chip().Gpnvm(1));
    EXPECT_EQ(u.samba.Progress(), 0u);
}

TEST_P(EveryChip, ImageOfExactlyTheFlashSizeFillsIt)
{
    const std::vector<std::uint8_t> image = Image(Chip().flashSize);
    Update u(Config());
    ASSERT_EQ(u.Run(image), Succeeded);
    const auto flash = u.chip().Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(u.recorder->Arg0Of(kAppletUnlock), Count(Chip().lockRegionCount));
    EXPECT_EQ(u.recorder->Arg0Of(kAppletLock), Count(Chip().lockRegionCount));
    for (std::uint32_t r = 0; r < Chip().lockRegionCount; ++r)
        EXPECT_TRUE(u.chip().Locked(r)) << "region " << r << " locked again";
    EXPECT_TRUE(u.chip().Gpnvm(1));
    EXPECT_EQ(u.samba.Progress(), 100u);
    EXPECT_EQ(u.recorder->closes, 1);
    EXPECT_EQ(u.samba.PortHandle(), 0);
    EXPECT_FALSE(u.samba.HasConnection());
}

TEST_P(EveryChip, OneByteMoreThanTheFlashFailsBeforeAnyUnlock)
{
    Update u(Config());
    ASSERT_EQ(u.Run(Image(Chip().flashSize + 1)), DeviceError);
    EXPECT_TRUE(u.recorder->Arg0Of(kAppletUnlock).empty());
    EXPECT_FALSE(u.chip().Gpnvm(1));
    EXPECT_EQ(u.samba.Failure().text, "size check");
    EXPECT_EQ(u.samba.Failure().step, UpdateStep::SizeCheck);
    EXPECT_EQ(u.samba.Failure().kind, FailureKind::Check);
    EXPECT_EQ(u.samba.Failure().flashSize, Chip().flashSize);
}

TEST_P(EveryChip, RegionsCoveredByTheImage)
{
    const std::uint32_t region = Chip().lockRegionSize;
    for (std::uint32_t extra : {0u, 1u}) {
        Update u(Config());
        ASSERT_EQ(u.Run(Image(3 * region + extra)), Succeeded);
        EXPECT_EQ(u.recorder->Arg0Of(kAppletUnlock), Count(3 + extra)) << extra;
        EXPECT_EQ(u.recorder->Arg0Of(kAppletLock), Count(3 + extra)) << extra;
        EXPECT_FALSE(u.chip().Locked(3 + extra)) << "a region the image does not reach is left alone";
    }
}

TEST_P(EveryChip, ImageOfOneBufferIsOneChunk)
{
    Update u(Config());
    ASSERT_EQ(u.Run(Image(sim::AppletBufferSize(Chip()))), Succeeded);
    EXPECT_EQ(u.recorder->Arg2Of(kAppletWrite), std::vector<std::uint32_t>{0});
    EXPECT_EQ(u.recorder->Progress(), (std::vector<std::uint32_t>{0, 100}));
}

TEST_P(EveryChip, ShortWritesContinueWhereTheAppletStopped)
{
    sim::SimConfig config = Config();
    config.appletFaults.writeLimit = 1000;
    Update u(config);
    const std::vector<std::uint8_t> image = Image(4500);
    ASSERT_EQ(u.Run(image), Succeeded);
    EXPECT_EQ(u.recorder->Arg2Of(kAppletWrite), (std::vector<std::uint32_t>{0, 1000, 2000, 3000, 4000}));
    // Each chunk is offered as much as remains (the buffer is larger).
    EXPECT_EQ(u.recorder->Field1OfWrites(), (std::vector<std::uint32_t>{4500, 3500, 2500, 1500, 500}));
    EXPECT_EQ(u.recorder->Progress(), (std::vector<std::uint32_t>{0, 22, 44, 66, 88, 100}));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), u.chip().Flash().begin()));
}

INSTANTIATE_TEST_SUITE_P(Sim, EveryChip,
                         ::testing::Values("sam3s2", "sam3s4", "sam3s8", "sam4s2", "sam4s4", "sam4s8"),
                         [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

// Faults at each step of the flow end in the device-error state with the
// port closed, the server released and the boot bit untouched.
struct FaultCase {
    const char* name;
    std::function<void(sim::SimConfig&)> fault;
    const char* step;  // the start of the failing step's name
    UpdateStep id;
    FailureKind kind;
};

class WorkerFault : public ::testing::TestWithParam<FaultCase> {};

sim::AppletFailure Failing(std::uint32_t command, std::optional<std::uint32_t> arg0, std::uint32_t status)
{
    return sim::AppletFailure{command, arg0, status};
}

const FaultCase kFaults[] = {
    {"InitRefused", [](sim::SimConfig& c) { c.appletFaults.failures.push_back(Failing(0, {}, 0x0F)); },
     "load of applet applet-lowlevelinit", UpdateStep::AppletLoad, FailureKind::Applet},
    {"UnlockRefused", [](sim::SimConfig& c) { c.appletFaults.failures.push_back(Failing(5, 2, 5)); },
     "unlock of region 2", UpdateStep::Unlock, FailureKind::Applet},
    {"WriteRefused", [](sim::SimConfig& c) { c.appletFaults.failures.push_back(Failing(2, {}, 2)); },
     "write at offset 0", UpdateStep::Write, FailureKind::Applet},
    {"LockRefused", [](sim::SimConfig& c) { c.appletFaults.failures.push_back(Failing(4, 1, 4)); }, "lock of region 1", UpdateStep::Lock, FailureKind::Applet},
    {"GpnvmRefused", [](sim::SimConfig& c) { c.appletFaults.failures.push_back(Failing(6, 1, 0x0F)); },
     "boot-from-flash bit", UpdateStep::BootBit, FailureKind::Applet},
    {"ZeroBuffer", [](sim::SimConfig& c) { c.appletFaults.zeroBufferSize = true; }, "write (buffer size 0)", UpdateStep::Write, FailureKind::Check},
    {"ZeroRegionSize", [](sim::SimConfig& c) { c.appletFaults.zeroRegionSize = true; }, "unlock of regions", UpdateStep::Unlock, FailureKind::Check},
    {"UnplugWhileLoading", [](sim::SimConfig& c) { c.monitorFaults.unplugAfter = 5; }, "load of applet", UpdateStep::AppletLoad, FailureKind::Device},
    {"UnplugWhileUnlocking", [](sim::SimConfig& c) { c.monitorFaults.unplugAfter = 30; }, "unlock of region", UpdateStep::Unlock, FailureKind::Device},
    {"UnplugWhileWriting", [](sim::SimConfig& c) { c.monitorFaults.unplugAfter = 80; }, "write at offset", UpdateStep::Write, FailureKind::Device},
    {"UnplugWhileVerifying", [](sim::SimConfig& c) { c.monitorFaults.unplugAfter = 93; }, "verify by checksum", UpdateStep::Verify, FailureKind::Device},
    {"UnplugWhileClearingTheBootBit", [](sim::SimConfig& c) { c.monitorFaults.unplugAfter = 70; }, "clear of the boot-from-flash bit", UpdateStep::BootBit, FailureKind::Device},
    {"WatchdogStaysOn", [](sim::SimConfig& c) { c.watchdogMode = 0x3FFF2FFF; }, "load of applet applet-lowlevelinit", UpdateStep::AppletLoad, FailureKind::Applet},
    {"SilentWhileUnlocking", [](sim::SimConfig& c) { c.monitorFaults.silentFrom = 30; }, "unlock of region", UpdateStep::Unlock, FailureKind::Device},
    {"GarbageWhileWriting", [](sim::SimConfig& c) { c.monitorFaults.garbageFrom = 80; }, "write at offset", UpdateStep::Write, FailureKind::Device},
};

TEST_P(WorkerFault, EndsInDeviceErrorWithTheRouteHandedBack)
{
    sim::SimConfig config = simharness::Config("sam4s4");
    GetParam().fault(config);
    Update u(config);
    // 64 KB: eight lock regions and two buffers' worth on the SAM4S4.
    ASSERT_EQ(u.Run(Image(64 * 1024)), DeviceError);
    EXPECT_EQ(u.samba.Failure().text.rfind(GetParam().step, 0), 0u) << u.samba.Failure().text;
    EXPECT_EQ(u.samba.Failure().step, GetParam().id) << u.samba.Failure().text;
    EXPECT_EQ(u.samba.Failure().kind, GetParam().kind) << u.samba.Failure().text;
    EXPECT_FALSE(u.chip().Gpnvm(1)) << "the boot bit is set only by a successful last step";
    EXPECT_EQ(u.recorder->closes, 1) << "the worker closed the port";
    EXPECT_EQ(u.samba.PortHandle(), 0);
    EXPECT_FALSE(u.samba.HasConnection()) << "and released the server";
    EXPECT_EQ(u.samba.ChipIndex(), kNoChip);
}

INSTANTIATE_TEST_SUITE_P(Sim, WorkerFault, ::testing::ValuesIn(kFaults), NameOf());

constexpr const char* kSam4s4Applets = "tcl_lib/at91sam4s4-ek";

// An applet folder with the SAM4S4's init applet in it and nothing else.
bool InitAppletOnly(const TempFolder& applets)
{
    const std::string low = std::string(kSam4s4Applets) + "/applet-lowlevelinit-sam4s4.bin";
    std::error_code ec;
    std::filesystem::create_directories(applets.Path() / kSam4s4Applets, ec);
    return std::filesystem::copy_file(VERDANE_SIM_APPLET_DIR "/" + low, applets.Path() / low, ec);
}

TEST(WorkerFault, FlashAppletMissingAfterTheInitAppletRan)
{
    TempFolder applets;
    ASSERT_TRUE(InitAppletOnly(applets));
    Update u(simharness::Config("sam4s4"));
    ASSERT_EQ(u.Run(Image(1000), applets.Utf8()), DeviceError);
    EXPECT_EQ(u.recorder->runs.size(), 1u) << "the init applet ran, then the flash applet was missing";
    EXPECT_EQ(u.samba.Failure().text, "load of applet applet-flash-sam4s4.bin (file missing)");
    EXPECT_EQ(u.samba.Failure().step, UpdateStep::AppletLoad);
    EXPECT_EQ(u.samba.Failure().kind, FailureKind::Check);
    EXPECT_FALSE(u.chip().Gpnvm(1));
    EXPECT_FALSE(u.samba.HasConnection());
}

// An applet file is judged by its size before it is read: empty, or larger
// than the SRAM past the applet address (62 KiB on the SAM4S4), it is refused
// and nothing is written to the chip.
TEST(WorkerFault, FlashAppletFileOfAnUnusableSize)
{
    const struct {
        std::size_t bytes;
        const char* step;
    } cases[] = {
        {0, "load of applet applet-flash-sam4s4.bin (file empty)"},
        {63 * 1024 + 1, "load of applet applet-flash-sam4s4.bin (file of 64513 bytes does not fit the 63488 bytes"},
    };
    for (const auto& c : cases) {
        TempFolder applets;
        ASSERT_TRUE(InitAppletOnly(applets));
        ASSERT_TRUE(WriteFile(applets.Path() / kSam4s4Applets / "applet-flash-sam4s4.bin", std::string(c.bytes, '\x5A')));
        Update u(simharness::Config("sam4s4"));
        ASSERT_EQ(u.Run(Image(1000), applets.Utf8()), DeviceError) << c.bytes;
        EXPECT_EQ(u.samba.Failure().text.rfind(c.step, 0), 0u) << u.samba.Failure().text;
        EXPECT_EQ(u.recorder->runs.size(), 1u) << "only the init applet ran";
        EXPECT_EQ(u.chip().Read(0x20000800 + 0x80, 1), std::uint32_t('s')) << "the init applet was not overwritten";
    }
}

// An applet that writes on to the end of the sector it stops in reports more
// bytes than were sent when the last chunk ends inside a sector: the update
// still ends there, the image has landed, and the progress stops at 100.
struct SectorCase {
    const char* chip;
    std::uint32_t sector;
    std::uint32_t imageBytes;
};

class SectorFillingApplet : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorFillingApplet, LastChunkShorterThanItsSectorStillLands)
{
    const SectorCase& c = GetParam();
    sim::SimConfig config = simharness::Config(c.chip);
    config.appletFaults.sectorFill = c.sector;
    Update u(config);
    const std::vector<std::uint8_t> image = Image(c.imageBytes);
    u.samba.SetForceImage(c.imageBytes < 8);  // too short to start: written all the same
    ASSERT_EQ(u.Run(image), Succeeded) << u.samba.Failure().text;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), u.chip().Flash().begin()));
    const std::uint32_t buffer = sim::AppletBufferSize(*sim::FindChip(c.chip)) / c.sector * c.sector;
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t at = 0; at < c.imageBytes; at += buffer)
        offsets.push_back(at);
    EXPECT_EQ(u.recorder->Arg2Of(kAppletWrite), offsets) << "one chunk per buffer, the last one ending the loop";
    EXPECT_EQ(u.samba.Progress(), 100u);
    for (std::uint32_t progress : u.recorder->Progress())
        EXPECT_LE(progress, 100u);
    // The applet did write past the image (stale buffer bytes), so the loop
    // really met a report of more than was sent.
    const std::uint32_t sectorEnd = (c.imageBytes + c.sector - 1) / c.sector * c.sector;
    const auto flash = u.chip().Flash();
    ASSERT_LT(c.imageBytes, sectorEnd);
    EXPECT_FALSE(std::all_of(flash.begin() + c.imageBytes, flash.begin() + sectorEnd,
                             [](std::uint8_t b) { return b == 0xFF; }));
}

const SectorCase kSectorCases[] = {
    {"sam4s4", 8192, 1},
    {"sam4s4", 8192, 8191},
    {"sam4s4", 8192, 8193},
    {"sam4s4", 8192, 49152 + 100},
    {"sam4s4", 8192, 2 * 49152 + 8192 + 1},
    {"sam4s8", 8192, 256 * 1024 - 5},
    {"sam3s4", 4096, 20000},
    {"sam3s2", 16384, 16385},
};

INSTANTIATE_TEST_SUITE_P(Sim, SectorFillingApplet, ::testing::ValuesIn(kSectorCases),
                         [](const ::testing::TestParamInfo<SectorCase>& row) {
                             return std::string(row.param.chip) + "_" + std::to_string(row.param.sector) + "_" +
                                    std::to_string(row.param.imageBytes);
                         });

// A write that leaves one bit wrong while the applet reports success is
// caught by the read-back: the printer stays in its ROM monitor with the
// regions unlocked and the boot bit clear, ready to be updated again.
TEST(ReadBack, OneWrongBitEndsInDeviceErrorBeforeLockAndBootBit)
{
    sim::SimConfig config = simharness::Config("sam4s4");
    config.appletFaults.flipBitAt = 70000;
    Update u(config);
    ASSERT_EQ(u.Run(Image(100000)), DeviceError);
    EXPECT_EQ(u.samba.Failure().text, "verify at offset 70000");
    EXPECT_EQ(u.samba.Failure().step, UpdateStep::Verify);
    EXPECT_NE(u.samba.Failure().detail.find("the flash holds"), std::string::npos) << u.samba.Failure().detail;
    EXPECT_TRUE(u.recorder->Arg0Of(kAppletLock).empty()) << "nothing is locked after a failed read-back";
    for (std::uint32_t r = 0; r < 13; ++r)
        EXPECT_FALSE(u.chip().Locked(r)) << "region " << r;
    EXPECT_FALSE(u.chip().Gpnvm(1));
    EXPECT_EQ(u.recorder->closes, 1);
    EXPECT_FALSE(u.samba.HasConnection());
}

// The stand-in applets of a chip copied as applets of another origin would
// be: without our mark, so that only the common commands are theirs.
std::string UnmarkedApplets(const TempFolder& folder, const std::string& chip)
{
    const std::string sub = "tcl_lib/at91" + chip + "-ek";
    std::error_code ec;
    std::filesystem::create_directories(folder.Path() / sub, ec);
    for (const char* kind : {"lowlevelinit", "flash"}) {
        const std::string file = sub + "/applet-" + kind + "-" + chip + ".bin";
        std::vector<std::uint8_t> image = ReadFile<Bytes>(std::filesystem::path(VERDANE_SIM_APPLET_DIR) / file);
        std::fill(image.begin() + 0x20, image.begin() + 0x28, std::uint8_t(0));
        EXPECT_TRUE(WriteFile(folder.Path() / file, std::string(image.begin(), image.end())));
    }
    return folder.Utf8();
}

// An applet that offers the checksum verifies the whole image in one run:
// nothing is read back.
TEST(Checksum, OneRunInsteadOfTheReadBack)
{
    Update u(simharness::Config("sam4s8"));
    ASSERT_EQ(u.Run(Image(200000)), Succeeded) << u.samba.Failure().text;
    EXPECT_TRUE(u.recorder->reads.empty());
    EXPECT_EQ(u.recorder->Arg0Of(kAppletChecksum), std::vector<std::uint32_t>{0});
    EXPECT_EQ(u.recorder->Field(kAppletChecksum, 1), std::vector<std::uint32_t>{200000});
    EXPECT_EQ(u.samba.VerifyProgress(), 100u);
}

// Applets without our mark are never sent the checksum command.
TEST(ReadBack, ReadsTheImageFromFlashInLargeBlocks)
{
    TempFolder applets;
    Update u(simharness::Config("sam4s8"));
    ASSERT_EQ(u.Run(Image(200000), UnmarkedApplets(applets, "sam4s8")), Succeeded);
    EXPECT_TRUE(u.recorder->Arg0Of(kAppletChecksum).empty());
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {0x00400000, 65536}, {0x00410000, 65536}, {0x00420000, 65536}, {0x00430000, 3392}};
    EXPECT_EQ(u.recorder->reads, expected);
    EXPECT_EQ(u.samba.VerifyProgress(), 100u);
}

// A chip that came into its monitor with the boot-from-flash bit set has it
// cleared before the first write: an update cut short leaves a chip that
// starts in its ROM monitor again, not in a half-written flash.
TEST(BootBit, ClearedBeforeTheFirstWrite)
{
    sim::SimConfig config = simharness::Config("sam4s4");
    config.bootFromFlash = true;
    Update whole(config);
    ASSERT_EQ(whole.Run(Image(64 * 1024)), Succeeded);
    std::vector<std::uint32_t> order;
    for (const auto& run : whole.recorder->runs)
        if (run.command == kAppletGpnvm || run.command == kAppletWrite)
            order.push_back(run.command == kAppletWrite ? 2 : run.arg0);  // 0 clear, 1 set, 2 a write
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2, 2, 1}));
    EXPECT_TRUE(whole.chip().Gpnvm(1));

    config.monitorFaults.unplugAfter = 80;  // during the first write
    Update cut(config);
    ASSERT_EQ(cut.Run(Image(64 * 1024)), DeviceError);
    EXPECT_EQ(cut.samba.Failure().step, UpdateStep::Write);
    EXPECT_FALSE(cut.chip().Gpnvm(1)) << "the next reset starts the ROM monitor";
}

// A ROM monitor whose stack lies above the applets: the applets and the
// buffer stay below it with a 1 KB margin, so no chunk runs over the
// monitor's stack, every byte from there up is left as it was, and the image
// still lands. SAM4S4: applets from 0x20000800, the buffer from 0x20001400,
// 56 KB as the applet offers it, SRAM up to 0x20010000.
struct StackCase {
    const char* name;
    std::uint32_t romStackTop;
    std::uint32_t firstChunkAtMost;
};

class MonitorStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(MonitorStack, BufferEndsBelowTheRomsStackPointer)
{
    constexpr std::uint32_t kSramTop = 0x20010000;
    const StackCase& c = GetParam();
    const std::uint32_t keepFrom = c.romStackTop - 1024;
    sim::SimConfig config = simharness::Config("sam4s4");
    config.romStackTop = c.romStackTop;
    Update u(config);
    std::span<std::uint8_t> sram = u.chip().Sram();
    const std::vector<std::uint8_t> monitorArea = Image(kSramTop - keepFrom);
    std::copy(monitorArea.begin(), monitorArea.end(), sram.end() - monitorArea.size());

    const std::vector<std::uint8_t> image = Image(150 * 1024);
    ASSERT_EQ(u.Run(image, VERDANE_APPLET_DIR), Succeeded) << u.samba.Failure().text;
    ASSERT_FALSE(u.recorder->writes.empty());
    for (const auto& [address, length] : u.recorder->writes)
        EXPECT_LE(std::uint64_t(address) + length, keepFrom) << "block at 0x" << std::hex << address;
    EXPECT_TRUE(std::equal(monitorArea.begin(), monitorArea.end(), sram.end() - monitorArea.size()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), u.chip().Flash().begin()));
    const std::vector<std::uint32_t> chunks = u.recorder->Field1OfWrites();
    ASSERT_FALSE(chunks.empty());
    EXPECT_LE(chunks[0], c.firstChunkAtMost);
}

const StackCase kStackCases[] = {
    {"AtTheTopOfSram", 0x20010000, 56 * 1024},           // the offered buffer already ends below
    {"InTheOfferedBuffer", 0x2000E000, 0x2000DC00 - 0x20001400},  // the buffer is cut
};

INSTANTIATE_TEST_SUITE_P(Sim, MonitorStack, ::testing::ValuesIn(kStackCases),
                         NameOf());

TEST(Watchdog, StillRunningIsSaidSo)
{
    sim::SimConfig config = simharness::Config("sam4s4");
    config.watchdogMode = 0x3FFF2FFF;
    Update u(config);
    ASSERT_EQ(u.Run(Image(1000)), DeviceError);
    EXPECT_EQ(u.samba.Failure().appletStatus, 9);
    EXPECT_EQ(u.samba.Failure().detail, "the watchdog is still running: its mode was set before the applet ran");
    EXPECT_EQ(u.recorder->runs.size(), 1u) << "nothing after the low-level init";
}

TEST(ReadBack, SwitchedOffTheWrongBitGoesUnnoticed)
{
    sim::SimConfig config = simharness::Config("sam4s4");
    config.appletFaults.flipBitAt = 10;
    Update u(config);
    ASSERT_EQ(u.Run(Image(1000), VERDANE_SIM_APPLET_DIR, /*verify=*/false), Succeeded);
    EXPECT_TRUE(u.recorder->reads.empty());
    EXPECT_EQ(u.chip().Flash()[10], Image(1000)[10] ^ 1);
}

}  // namespace
