// The whole ROM-monitor route over our server and the simulated printer:
// discovery by name, chip identification, and the applet worker writing an
// image into flash, with the device's timing switched on.
#include "SambaUpdater.h"
#include "SimHarness.h"
#include "UpdateState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

using namespace simharness;
using Clock = std::chrono::steady_clock;

// Installs a factory that hands the route our server in front of the simulator.
class RouteOnSim {
public:
    RouteOnSim(const sim::SimConfig& config, bool timing, MonitorTimeouts timeouts = {})
        : device(config), pty(device.monitor(), timing)
    {
        pty.Start();
        const std::string path = pty.SlavePath();
        m_old = SetSambaServerFactory([path, timeouts](int&) {
            return std::make_shared<RomMonitorServer>(timeouts, ListAsMonitor(path));
        });
    }
    ~RouteOnSim() { SetSambaServerFactory(m_old); }

    // Discovery and identification as the dialog's timer does them.
    int Connect(CSambaUpdater& samba)
    {
        if (!samba.FindBootloaderPort())
            return -2;
        samba.m_server->SbOpen(reinterpret_cast<const std::uint8_t*>(samba.m_portName.get()), &samba.m_portHandle);
        return samba.m_portHandle == 0 ? -3 : samba.IdentifyChip();
    }

    sim::SimDevice device;
    sim::PtyServer pty;

private:
    SambaServerFactory m_old;
};

std::vector<std::uint8_t> Image(std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = std::uint8_t(i * 31 + (i >> 9));
    return image;
}

void Load(CSambaUpdater& samba, const std::vector<std::uint8_t>& image)
{
    samba.m_firmware = std::make_unique<std::uint8_t[]>(image.size());
    std::memcpy(samba.m_firmware.get(), image.data(), image.size());
    samba.m_firmwareLength = std::uint32_t(image.size());
    samba.m_appletDir = VERDANE_SIM_BIN_DIR;
}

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
    CSambaUpdater samba;
    ASSERT_EQ(route.Connect(samba), GetParam().chipIndex);
    EXPECT_NE(std::string(samba.m_portName.get()).find("\\USBserial\\COM"), std::string::npos);
    const std::vector<std::uint8_t> image = Image(GetParam().imageSize);
    Load(samba, image);

    samba.RunUpdate();
    EXPECT_EQ(samba.m_workerState.load(), std::uint32_t(Succeeded)) << samba.m_failure.step;
    EXPECT_EQ(samba.m_progress.load(), 100u);
    EXPECT_EQ(samba.m_portHandle, 0);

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
    CSambaUpdater samba;
    ASSERT_EQ(route.Connect(samba), 4);
    Load(samba, Image(4096));
    samba.RunUpdate();
    EXPECT_EQ(samba.m_workerState.load(), std::uint32_t(DeviceError));
    EXPECT_EQ(samba.m_failure.appletStatus, std::int32_t(sim::kStatusWriteFail)) << samba.m_failure.step;
    EXPECT_EQ(samba.m_failure.serverError, kMonitorOk);
}

// Pulled in the middle of the update: the worker ends with a device error,
// and promptly, rather than waiting on a device that is gone.
TEST(UpdateFlow, UnplugMidwayEndsInDeviceError)
{
    RouteOnSim route(Config("sam4s4", UnplugAfter(80)), false, QuickTimeouts());
    CSambaUpdater samba;
    ASSERT_EQ(route.Connect(samba), 4);
    Load(samba, Image(64 * 1024));
    const auto start = Clock::now();
    samba.RunUpdate();
    EXPECT_EQ(samba.m_workerState.load(), std::uint32_t(DeviceError));
    EXPECT_EQ(samba.m_failure.serverError, kMonitorIoError) << samba.m_failure.step;
    RecordProperty("failedStep", samba.m_failure.step);
    EXPECT_LT(Clock::now() - start, 10s);
}

}  // namespace
