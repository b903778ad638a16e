// The time an applet run may take before the host gives up (the go
// time-out) against the longest run the route asks for: a whole buffer
// written by our flash applet over old firmware, on each chip of the route's
// table, at the flash timings the simulator models (10 ms page erase, 1.5 ms
// page write). Half the time-out is the most a run may take: real parts are
// slower than typical.
#include "samba/ChipIdTable.h"
#include "MonitorHost.h"
#include "samba/MonitorSession.h"
#include "sim/chip/SimDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace simtest;

constexpr std::uint32_t kCommandUnlock = 5, kCommandWrite = 2;

class GoTimeout : public testing::TestWithParam<ChipIdEntry> {};

TEST_P(GoTimeout, CoversAWholeBufferAtTheModelledTimings)
{
    const ChipIdEntry& row = GetParam();
    sim::SimConfig config;
    config.chip = sim::FindChip(row.shortName);
    ASSERT_NE(config.chip, nullptr);
    config.oldFirmware = true;
    sim::SimDevice device(config);
    MonitorHost host(device);
    host.Normal();
    const std::string applet = ReadFile(std::string(VERDANE_APPLET_DIR) + "/" + row.applets.flash);
    ASSERT_FALSE(applet.empty());
    ASSERT_EQ(host.LoadApplet({applet.begin(), applet.end()}), 0u);
    const std::uint32_t buffer = host.ReadWord(kArg1), size = host.ReadWord(kArg2);
    for (std::uint32_t region = 0; region * row.lockRegionBytes < size; ++region)
        ASSERT_EQ(host.Command(kCommandUnlock, region), 0u);
    host.WriteBlock(buffer, std::vector<std::uint8_t>(size, 0x5A));
    host.WriteWord(kArg1, size);
    host.WriteWord(kArg2, 0);

    const sim::Micros start = device.chip().Now();
    ASSERT_EQ(host.Command(kCommandWrite, buffer), 0u);
    const sim::Micros run = device.chip().Now() - start;
    std::printf("%s: %u-byte buffer written in %.2f s of device time\n", row.shortName, size,
                double(run.count()) / 1e6);
    EXPECT_LE(run * 2, MonitorTimeouts{}.go);
}

INSTANTIATE_TEST_SUITE_P(Chips, GoTimeout, testing::ValuesIn(ChipIdTable),
                         [](const auto& p) { return std::string(p.param.shortName); });

}  // namespace
