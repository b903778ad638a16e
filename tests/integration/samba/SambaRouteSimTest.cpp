// The whole ROM-monitor route over our server and the simulated printer:
// discovery by name, chip identification, and the applet worker writing an
// image into flash, with the device's timing switched on.
#include "samba/SambaUpdater.h"
#include "SimHarness.h"
#include "samba/UpdateState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

using namespace simharness;
using Clock = std::chrono::steady_clock;

struct FlowCase {
    const char* name;
    const char* chip;
    int chipIndex;
    std::size_t imageSize;
};

void PrintTo(const FlowCase& row, std::ostream* os)
{
    *os << row.name;
}

class UpdateFlowTest : public ::testing::TestWithParam<FlowCase> {};

// Images larger than one applet buffer, so that SbGo must wait for several
// timed flash writes, each longer than an ordinary reply may take here.
const FlowCase kFlows[] = {
    {"Sam3s4", "sam3s4", 1, 100 * 1024 + 17},
    {"Sam4s8", "sam4s8", 5, 150 * 1024},
};

TEST_P(UpdateFlowTest, ImageInFlashAndBootFromFlash)
{
    MonitorTimeouts timeouts;
    timeouts.reply = 300ms;
    RouteOnSim route(Config(GetParam().chip), true, timeouts);
    CSambaUpdater samba(route.Factory());
    ASSERT_EQ(route.Connect(samba), GetParam().chipIndex);
    EXPECT_NE(std::string(samba.PortName()).find("\\USBserial\\COM"), std::string::npos);
    const std::vector<std::uint8_t> image = Image(GetParam().imageSize);
    Load(samba, image);

    samba.RunUpdate();
    EXPECT_EQ(samba.WorkerState(), std::uint32_t(Succeeded)) << samba.Failure().text;
    EXPECT_EQ(samba.Progress(), 100u);
    EXPECT_EQ(samba.PortHandle(), 0);

    route.pty.Stop();
    const sim::Chip& chip = route.device.chip();
    ASSERT_GE(chip.Flash().size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.Flash().begin())) << "flash differs from the image";
    EXPECT_TRUE(chip.Gpnvm(1)) << "boot from flash";
    EXPECT_TRUE(chip.Locked(0)) << "regions locked again";
}

INSTANTIATE_TEST_SUITE_P(Sim, UpdateFlowTest, ::testing::ValuesIn(kFlows),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(UpdateFlow, AppletFailureEndsInDeviceError)
{
    sim::SimConfig config = Config("sam4s4");
    config.appletFaults.failures.push_back({sim::kCommandWrite, std::nullopt, sim::kStatusWriteFail});
    RouteOnSim route(config, false);
    CSambaUpdater samba(route.Factory());
    ASSERT_EQ(route.Connect(samba), 4);
    Load(samba, Image(4096));
    samba.RunUpdate();
    EXPECT_EQ(samba.WorkerState(), std::uint32_t(DeviceError));
    EXPECT_EQ(samba.Failure().appletStatus, std::int32_t(sim::kStatusWriteFail)) << samba.Failure().text;
    EXPECT_EQ(samba.Failure().serverError, kMonitorOk);
    EXPECT_EQ(samba.Failure().step, UpdateStep::Write);
    EXPECT_EQ(samba.Failure().kind, FailureKind::Applet);
}

// Pulled in the middle of the update: the worker ends with a device error,
// and promptly, rather than waiting on a device that is gone.
TEST(UpdateFlow, UnplugMidwayEndsInDeviceError)
{
    RouteOnSim route(Config("sam4s4", UnplugAfter(80)), false, QuickTimeouts());
    CSambaUpdater samba(route.Factory());
    ASSERT_EQ(route.Connect(samba), 4);
    Load(samba, Image(64 * 1024));
    const auto start = Clock::now();
    samba.RunUpdate();
    EXPECT_EQ(samba.WorkerState(), std::uint32_t(DeviceError));
    EXPECT_EQ(samba.Failure().serverError, kMonitorIoError) << samba.Failure().text;
    EXPECT_EQ(samba.Failure().kind, FailureKind::Device);
    RecordProperty("failedStep", samba.Failure().text);
    EXPECT_LT(Clock::now() - start, 10s);
}

}  // namespace
