// The update worker with our own applets, their machine code running on the
// simulated printer's emulated core, for each of the six chips: images of
// every awkward size onto erased flash and over an old firmware with its
// regions locked, and the flash controller's faults ending in the
// device-error state with the boot bit clear.
#include "SimHarness.h"
#include "TestSupport.h"
#include "samba/UpdateState.h"

#include <algorithm>
#include <thread>

namespace {

using namespace simharness;

// One update with the applets the build put beside the programs.
// A controller that stays busy keeps our applet polling until it gives up:
// millions of emulated register reads, which take seconds in a sanitizer
// build. The applet run's bound covers that; only a hung applet waits it out.
MonitorTimeouts AppletRunTimeouts()
{
    MonitorTimeouts t = QuickTimeouts();
    t.go = std::chrono::seconds(60);
    return t;
}

struct AppletUpdate {
    explicit AppletUpdate(const sim::SimConfig& config) : route(config, false, AppletRunTimeouts())
    {
        samba.SetServerFactory(route.Factory());
    }

    std::uint32_t Run(const std::vector<std::uint8_t>& image)
    {
        if (route.Connect(samba) < 0)
            return 0;
        Load(samba, image);
        samba.SetAppletDir(VERDANE_APPLET_DIR);
        samba.StartUpdate();
        while (samba.WorkerState() == Updating)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        route.pty.Stop();  // the chip's state is the test's from here on
        return samba.WorkerState();
    }

    sim::Chip& chip() { return route.device.chip(); }
    std::vector<std::uint8_t> Flash(std::size_t offset, std::size_t size)
    {
        const auto bytes = chip().Flash().subspan(offset, size);
        return {bytes.begin(), bytes.end()};
    }

    RouteOnSim route;
    CSambaUpdater samba;
};

sim::SimConfig WithOldFirmware(sim::SimConfig config)
{
    config.oldFirmware = true;
    return config;
}

struct Size {
    const char* name;
    std::int64_t pages, regions, flashes, extra;  // pages·page + regions·region + flashes·flash + extra
    bool overOldFirmware;
};

const Size kSizes[] = {
    {"One", 0, 0, 0, 1, false},          {"PageLess1", 1, 0, 0, -1, false},
    {"PagePlus1", 1, 0, 0, 1, false},    {"RegionLess1", 0, 1, 0, -1, false},
    {"RegionPlus1", 0, 1, 0, 1, false},  {"Flash", 0, 0, 1, 0, false},
    {"PagePlus1OverOldFirmware", 1, 0, 0, 1, true}, {"RegionPlus1OverOldFirmware", 0, 1, 0, 1, true},
    {"FlashOverOldFirmware", 0, 0, 1, 0, true},
};

class OurApplets : public ::testing::TestWithParam<std::tuple<const char*, Size>> {};

TEST_P(OurApplets, WriteTheImageLockItsRegionsAndSetTheBootBit)
{
    const auto& [chipName, size] = GetParam();
    const sim::ChipInfo& chip = *sim::FindChip(chipName);
    const auto length = std::uint32_t(size.pages * chip.pageSize + size.regions * chip.lockRegionSize +
                                      size.flashes * chip.flashSize + size.extra);
    const sim::SimConfig config = Config(chipName);
    AppletUpdate u(size.overOldFirmware ? WithOldFirmware(config) : config);
    const std::vector<std::uint8_t> image = Image(length);
    // Too short to start: written when forced, but never made the boot image.
    const bool startable = length >= 8;
    u.samba.SetForceImage(!startable);
    ASSERT_EQ(u.Run(image), Succeeded) << u.samba.Failure().text << " status " << u.samba.Failure().appletStatus;

    EXPECT_EQ(u.Flash(0, length), image);
    const std::uint32_t pageEnd = (length + chip.pageSize - 1) / chip.pageSize * chip.pageSize;
    EXPECT_EQ(u.Flash(length, pageEnd - length), std::vector<std::uint8_t>(pageEnd - length, 0xFF));
    const std::uint32_t covered = (length + chip.lockRegionSize - 1) / chip.lockRegionSize;
    for (std::uint32_t r = 0; r < chip.lockRegionCount; ++r)
        EXPECT_EQ(u.chip().Locked(r), r < covered || size.overOldFirmware) << "region " << r;
    EXPECT_EQ(u.chip().Gpnvm(1), startable);
    EXPECT_EQ(u.samba.BootBitLeftClear(), !startable);
    EXPECT_FALSE(u.chip().Gpnvm(0));
    EXPECT_EQ(u.samba.Progress(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Sim, OurApplets,
                         ::testing::Combine(::testing::Values("sam3s2", "sam3s4", "sam3s8", "sam4s2", "sam4s4",
                                                              "sam4s8"),
                                            ::testing::ValuesIn(kSizes)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
                         });

class OurAppletsRefuse : public ::testing::TestWithParam<const char*> {};

TEST_P(OurAppletsRefuse, OneByteMoreThanTheFlashBeforeAnyUnlock)
{
    const sim::ChipInfo& chip = *sim::FindChip(GetParam());
    AppletUpdate u(WithOldFirmware(Config(GetParam())));
    const std::vector<std::uint8_t> old = u.Flash(0, chip.flashSize);
    ASSERT_EQ(u.Run(Image(chip.flashSize + 1)), DeviceError);
    EXPECT_EQ(u.samba.Failure().text, "size check");
    EXPECT_EQ(u.samba.Failure().step, UpdateStep::SizeCheck);
    EXPECT_EQ(u.samba.Failure().flashSize, chip.flashSize);
    EXPECT_EQ(u.Flash(0, chip.flashSize), old);
    EXPECT_EQ(u.chip().LockBits(), std::vector<bool>(chip.lockRegionCount, true)) << "nothing unlocked";
    EXPECT_FALSE(u.chip().Gpnvm(1));
}

INSTANTIATE_TEST_SUITE_P(Sim, OurAppletsRefuse,
                         ::testing::Values("sam3s2", "sam3s4", "sam3s8", "sam4s2", "sam4s4", "sam4s8"),
                         [](const auto& row) { return std::string(row.param); });

// The flash controller misbehaving under our applets: each ends in the
// device-error state at the step it hits, with the applet's status, the boot
// bit clear and the route handed back.
struct ControllerFault {
    const char* name;
    std::function<void(sim::SimConfig&)> fault;
    const char* step;
    std::int32_t status;
};

const ControllerFault kControllerFaults[] = {
    {"PageThatDoesNotProgram", [](sim::SimConfig& c) { c.controllerFaults.stuckPage = 20; }, "write at offset 0", 2},
    // The flash applet reads the unique identifier (start and stop) and its
    // initialise the flash descriptor: the controller hangs from the unlock's
    // first command on.
    {"BusyController", [](sim::SimConfig& c) { c.controllerFaults.busyFrom = 4; }, "unlock of region 0", 5},
    {"BusyWhileWriting", [](sim::SimConfig& c) { c.controllerFaults.busyFrom = 30; }, "write at offset", 2},
    {"RegionThatStaysLocked",
     [](sim::SimConfig& c) {
         c.oldFirmware = true;
         c.controllerFaults.stuckLockRegion = 2;
     },
     "unlock of region 2", 5},
    {"LockedRegionThatStaysLocked",
     [](sim::SimConfig& c) {
         c.lockedRegions = {1};
         c.controllerFaults.stuckLockRegion = 1;
     },
     "unlock of region 1", 5},
};

class OurAppletsOnAFaultyController : public ::testing::TestWithParam<std::tuple<const char*, ControllerFault>> {};

TEST_P(OurAppletsOnAFaultyController, EndInDeviceErrorWithTheBootBitClear)
{
    const auto& [chipName, fault] = GetParam();
    sim::SimConfig config = Config(chipName);
    fault.fault(config);
    AppletUpdate u(config);
    // Three regions' worth: the image reaches past region 2 on every chip.
    const sim::ChipInfo& chip = *sim::FindChip(chipName);
    ASSERT_EQ(u.Run(Image(3 * chip.lockRegionSize + 1)), DeviceError);
    EXPECT_EQ(u.samba.Failure().text.rfind(fault.step, 0), 0u) << u.samba.Failure().text;
    EXPECT_EQ(u.samba.Failure().appletStatus, fault.status);
    EXPECT_EQ(u.samba.Failure().kind, FailureKind::Applet);
    EXPECT_FALSE(u.chip().Gpnvm(1)) << "the boot bit is set only after a complete write";
    EXPECT_EQ(u.samba.PortHandle(), 0);
    EXPECT_FALSE(u.samba.HasConnection());
}

INSTANTIATE_TEST_SUITE_P(Sim, OurAppletsOnAFaultyController,
                         ::testing::Combine(::testing::Values("sam3s4", "sam4s8"), ::testing::ValuesIn(kControllerFaults)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
                         });

// A file that cannot start on the chip (here an Intel HEX file chosen for the
// ROM-monitor route) on a printer whose old firmware boots from flash: it is
// refused before anything is written, and the printer is left as it was.
// Forced, it is written and verified but never made the boot image: the
// printer comes up in its ROM monitor, not in the file.
TEST(UnstartableImage, RefusedUnlessForcedAndNeverTheBootImage)
{
    std::string text;
    while (text.size() < 3000)
        text += ":10010000214601360121470136007EFE09D2190140\n";
    const std::vector<std::uint8_t> image(text.begin(), text.end());
    for (const bool force : {false, true}) {
        sim::SimConfig config = WithOldFirmware(Config("sam4s4"));
        config.bootFromFlash = true;
        // The old firmware is the same on every power-on: read from a device of
        // its own, not from the one the simulator's thread already serves.
        const std::vector<std::uint8_t> oldFlash = [&config] {
            sim::SimDevice fresh(config);
            const auto bytes = fresh.chip().Flash();
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }();
        AppletUpdate u(config);
        u.samba.SetForceImage(force);
        const std::uint32_t state = u.Run(image);
        if (!force) {
            EXPECT_EQ(state, DeviceError);
            EXPECT_EQ(u.samba.Failure().step, UpdateStep::Image);
            EXPECT_NE(u.samba.Failure().detail.find("no firmware for the AT91SAM4S4"), std::string::npos)
                << u.samba.Failure().detail;
            EXPECT_EQ(u.Flash(0, oldFlash.size()), oldFlash);
            EXPECT_TRUE(u.chip().Gpnvm(1)) << "still boots its old firmware";
        } else {
            EXPECT_EQ(state, Succeeded) << u.samba.Failure().text;
            EXPECT_EQ(u.Flash(0, image.size()), image);
            EXPECT_FALSE(u.chip().Gpnvm(1)) << "the printer stays in its ROM monitor";
            EXPECT_TRUE(u.samba.BootBitLeftClear());
        }
        EXPECT_TRUE(u.chip().Faults().Entries().empty());
    }
}

// The chip's own geometry rules. A part whose lock regions differ from the
// chip table's is unlocked and locked by its own regions; a chip whose flash
// differs from the one its id names is refused before anything is written.
TEST(ChipGeometry, LockRegionsAreTheChipsOwn)
{
    sim::SimConfig config = Config("sam4s4");
    config.lockRegionSize = 16 * 1024;  // the table says 8 KB
    AppletUpdate u(config);
    const std::vector<std::uint8_t> image = Image(20000);
    ASSERT_EQ(u.Run(image), Succeeded) << u.samba.Failure().text;
    EXPECT_EQ(u.Flash(0, image.size()), image);
    EXPECT_EQ(u.chip().LockBits(), (std::vector<bool>{true, true, false, false, false, false, false, false, false,
                                                      false, false, false, false, false, false, false}))
        << "the two 16 KB regions the image covers, no more";
}

TEST(ChipGeometry, AnotherFlashThanTheChipIdNamesIsRefused)
{
    sim::SimConfig config = Config("sam4s8");  // 512 KB of flash...
    config.cidr = sim::FindChip("sam4s4")->cidr;  // ...behind a SAM4S4's id
    AppletUpdate u(config);
    ASSERT_EQ(u.Run(Image(20000)), DeviceError);
    const UpdateFailure& failure = u.samba.Failure();
    EXPECT_EQ(failure.step, UpdateStep::AppletLoad);
    EXPECT_EQ(failure.appletStatus, 0x0A);
    EXPECT_NE(failure.detail.find("another flash"), std::string::npos) << failure.detail;
    EXPECT_EQ(u.Flash(0, 20000), std::vector<std::uint8_t>(20000, 0xFF));
    EXPECT_FALSE(u.chip().Gpnvm(1));
}

}  // namespace
