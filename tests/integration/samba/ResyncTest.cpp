// Opening a ROM monitor whose last host was cut off: the printer kept power
// when its cable was pulled, so the monitor may still hold a reply nobody
// read, half a command, or the rest of a block write's data. The open
// resynchronises and the session that follows is in step with the monitor.
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace std::string_literals;

namespace {

using namespace simharness;

constexpr std::uint32_t kSram = sim::kSramBase + 0x4000;

struct LeftOver {
    const char* name;
    std::string answered;  // what the cut-off host sent and had its answers to
    std::string lastSent;  // what it sent last, when the cable went: no answer taken
};

void PrintTo(const LeftOver& row, std::ostream* os)
{
    *os << row.name;
}

const LeftOver kLeftOvers[] = {
    {"FreshFromReset", "", ""},
    {"UnreadModeAnswer", "", "N#"},
    {"UnreadReplyInNormalMode", "N#", "w400E0740,#"},
    {"UnreadReplyInTerminalMode", "", "w400E0740,#"},
    {"HalfACommand", "N#", "W400E0A04,5A00"},
    {"InsideABlockWrite", "N#", "S20001400,8000#" + std::string(100, '\x11')},
    {"InsideTheLargestBlockWrite", "N#", "S20000000,1FFFF#\x22"s},
};

class Resync : public ::testing::TestWithParam<LeftOver> {};

TEST_P(Resync, TheFirstOpenIsInStepWithTheMonitor)
{
    sim::SimDevice device(Config("sam4s8"));
    device.monitor().Feed(GetParam().answered);
    device.monitor().TakeOutput();
    device.monitor().Feed(GetParam().lastSent);  // the cable went before its answer was read
    sim::PtyServer pty(device.monitor(), false);
    pty.Start();
    RomMonitorServer server(QuickTimeouts(), ListAsMonitor(pty.SlavePath()));

    std::int32_t handle = 0;
    ASSERT_EQ(server.OpenPath(pty.SlavePath(), &handle), kMonitorOk);
    std::int32_t value = 0, error = -77;
    server.SbReadWord(handle, &value, std::int32_t(sim::kChipIdRegister), &error);
    EXPECT_EQ(error, kMonitorOk);
    EXPECT_EQ(std::uint32_t(value), device.chip().Info().cidr);
    server.SbWriteWord(handle, 0x600DF00D, std::int32_t(kSram), &error);
    server.SbReadWord(handle, &value, std::int32_t(kSram), &error);
    EXPECT_EQ(error, kMonitorOk);
    EXPECT_EQ(std::uint32_t(value), 0x600DF00Du);
    server.SbClose(handle);
}

INSTANTIATE_TEST_SUITE_P(LeftOvers, Resync, ::testing::ValuesIn(kLeftOvers),
                         [](const auto& p) { return std::string(p.param.name); });

// A port on which nothing answers is given up after a bounded number of tries.
TEST(ResyncBound, ASilentMonitorFailsOpenWithTheTimeout)
{
    SimOnPty sim(Config("sam4s4", Silent(1)));
    std::int32_t handle = 0;
    EXPECT_EQ(sim.server.OpenPath(sim.pty.SlavePath(), &handle), kMonitorTimeout);
    EXPECT_EQ(handle, 0);
}

}  // namespace
