// Fault injection: a monitor that falls silent, talks garbage or is unplugged,
// an unknown or revised chip id, and applets that fail or write short.
#include "MonitorHost.h"

#include <gtest/gtest.h>

using namespace simtest;
using sim::AppletKind;

namespace {

// This is a w request at the chip-id address with no length digits. kCidr below is the four-byte
// answer the configured chip gives to it, compared whole.
constexpr const char* kReadId = "w400E0740,#";
const std::string kCidr("\xE0\x09\xAB\x28", 4);

sim::SimConfig Config(const char* chip = "sam4s4")
{
    return simtest::Config(chip);
}

// A failure rule gives the status returned when the command matches. A std::nullopt arg0 matches
// every run of that command, as FailingCommandForEveryRun shows.
sim::AppletFaults Failing(std::uint32_t command, std::optional<std::uint32_t> arg0, std::uint32_t status)
{
    sim::AppletFaults faults;
    faults.failures.push_back({command, arg0, status});
    return faults;
}

// The answers to N# and then four chip-id reads: commands 1 to 5.
std::vector<std::string> Session(sim::SimDevice& device)
{
    // Each call makes a new MonitorHost on the same device. The fault counts come from the
    // device's configuration, not the host.
    MonitorHost host(device);
    std::vector<std::string> replies{host.Send("N#")};
    for (int i = 0; i < 4; ++i)
        replies.push_back(host.Send(kReadId));
    return replies;
}

class SilenceFrom : public testing::TestWithParam<std::uint32_t> {};

// Commands are numbered from 1, and command n and every later one get an empty reply. With a
// parameter of 1, even N# goes unanswered.
TEST_P(SilenceFrom, AnswersOnlyTheCommandsBefore)
{
    sim::SimConfig config = Config();
    config.monitorFaults.silentFrom = GetParam();
    sim::SimDevice device(config);
    const std::vector<std::string> replies = Session(device);
    // n is 1-based, so replies[n - 1] is command n. With a parameter of 4, N# and the first two
    // reads are answered and the last two are empty.
    for (std::uint32_t n = 1; n <= replies.size(); ++n)
        EXPECT_EQ(replies[n - 1].empty(), n >= GetParam()) << "command " << n;
}

INSTANTIATE_TEST_SUITE_P(Commands, SilenceFrom, testing::Values(1u, 2u, 4u));

// N# is command 1 and is obeyed. The word write is command 2 and is dropped, so the SRAM word
// keeps its power-on 0.
TEST(Faults, SilentMonitorDoesNothing)
{
    sim::SimConfig config = Config();
    config.monitorFaults.silentFrom = 2;
    sim::SimDevice device(config);
    MonitorHost host(device);
    host.Normal();
    host.WriteWord(0x20001000, 0x1234);
    EXPECT_EQ(device.chip().Read(0x20001000, 4), 0u);
}

// Commands 1 and 2 answer truly. From command 3 on, each reply keeps the expected four-byte length
// but carries other bytes, and two of them must differ.
TEST(Faults, GarbageFromACommandOn)
{
    sim::SimConfig config = Config();
    config.monitorFaults.garbageFrom = 3;
    sim::SimDevice device(config);
    const std::vector<std::string> replies = Session(device);
    EXPECT_EQ(replies[0], "\n\r");
    EXPECT_EQ(replies[1], kCidr);
    for (std::size_t i = 2; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].size(), 4u);
        EXPECT_NE(replies[i], kCidr);
    }
    EXPECT_NE(replies[2], replies[3]) << "noise, not a fixed wrong value";
}

// W normally answers nothing; under garbage from command 1, some bytes still come back.
TEST(Faults, GarbageEvenWhereNothingIsExpected)
{
    sim::SimConfig config = Config();
    config.monitorFaults.garbageFrom = 1;
    sim::SimDevice device(config);
    MonitorHost host(device);
    EXPECT_FALSE(host.Send("N#W20001000,1#").empty());
}

// Commands 1 and 2 are answered before the unplug, and the rest get nothing. After Replug, the
// monitor keeps normal mode, and a second session is not unplugged again.
TEST(Faults, UnplugAfterCommands)
{
    sim::SimConfig config = Config();
    config.monitorFaults.unplugAfter = 2;
    sim::SimDevice device(config);
    const std::vector<std::string> replies = Session(device);
    EXPECT_EQ(replies[1], kCidr);
    EXPECT_TRUE(device.monitor().Unplugged());
    for (std::size_t i = 2; i < replies.size(); ++i)
        EXPECT_TRUE(replies[i].empty());

    device.monitor().Replug();
    EXPECT_FALSE(device.monitor().Unplugged());
    EXPECT_FALSE(device.monitor().TerminalMode()) << "the chip kept power: still in normal mode";
    const std::vector<std::string> again = Session(device);
    EXPECT_EQ(again[1], kCidr) << "the unplug happens once";
    EXPECT_FALSE(device.monitor().Unplugged());
}

// A std::nullopt cidr keeps the chip's own id; any set value, even one the chip table does not
// hold, reads back unchanged.
struct IdCase {
    const char* name;
    std::optional<std::uint32_t> cidr;
    std::uint32_t expected;
};

class ChipId : public testing::TestWithParam<IdCase> {};

TEST_P(ChipId, ReadsAsConfigured)
{
    sim::SimConfig config = Config("sam3s8");
    config.cidr = GetParam().cidr;
    sim::SimDevice device(config);
    MonitorHost host(device);
    host.Normal();
    EXPECT_EQ(host.ReadWord(sim::kChipIdRegister), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ChipId,
                         testing::Values(IdCase{"Real", std::nullopt, 0x28AB0A60},
                                         IdCase{"RevisedWithExtension", 0xA8AB0A61, 0xA8AB0A61},
                                         IdCase{"Unknown", 0x12345678, 0x12345678}),
                         [](const auto& p) { return std::string(p.param.name); });

// A device with the flash applet loaded, under the given applet faults.
struct AppletRig {
    // The config is built in a lambda in the initialiser list because device and host are built
    // from it. Members start in declaration order (config, device, host), so reordering the fields
    // would hand the device an unbuilt config.
    explicit AppletRig(const sim::AppletFaults& faults)
        : config([&] {
              sim::SimConfig c = Config();
              c.appletFaults = faults;
              return c;
          }()),
          device(config),
          host(device)
    {
        host.Normal();
        // The status of the applet's initialise run during the load; the rig's tests check it.
        initStatus = host.LoadApplet(sim::BuildAppletImage(AppletKind::Flash, device.chip().Info()));
    }
    sim::SimConfig config;
    sim::SimDevice device;
    MonitorHost host;
    std::uint32_t initStatus;
};

// The rule matches on both command and arg0: unlock of region 2 and lock of region 3 still return
// 0.
TEST(AppletFaults, FailingCommandForOneRegion)
{
    AppletRig rig(Failing(sim::kCommandUnlock, 3, 4));
    EXPECT_EQ(rig.initStatus, 0u);
    EXPECT_EQ(rig.host.Command(sim::kCommandUnlock, 2), 0u);
    EXPECT_EQ(rig.host.Command(sim::kCommandUnlock, 3), 4u);
    EXPECT_EQ(rig.host.Command(sim::kCommandLock, 3), 0u) << "only unlock fails";
}

// With arg0 unset, the rule also hits the initialise run inside LoadApplet, so the load itself
// reports 7.
TEST(AppletFaults, FailingCommandForEveryRun)
{
    AppletRig rig(Failing(sim::kCommandInit, std::nullopt, 7));
    EXPECT_EQ(rig.initStatus, 7u);
    EXPECT_EQ(rig.host.ReadWord(kArg0), 0u) << "a failed initialise reports nothing";
}

// With writeLimit 1000, a 3000-byte write command still returns status 0 but reports 1000 in
// kArg0. Flash from byte 1000 onward keeps its erased 0xFF.
TEST(AppletFaults, ShortWrites)
{
    sim::AppletFaults faults;
    faults.writeLimit = 1000;
    AppletRig rig(faults);
    std::vector<std::uint8_t> data(3000, 0x42);
    rig.host.WriteBlock(sim::kAppletBufferAddress, data);
    rig.host.WriteWord(kCommand, sim::kCommandWrite);
    rig.host.WriteWord(kArg0, sim::kAppletBufferAddress);
    rig.host.WriteWord(kArg1, 3000);
    rig.host.WriteWord(kArg2, 0);
    EXPECT_EQ(rig.host.Run(), 0u);
    EXPECT_EQ(rig.host.ReadWord(kArg0), 1000u);
    const auto flash = rig.device.chip().Flash();
    EXPECT_EQ(flash[999], 0x42);
    EXPECT_EQ(flash[1000], 0xFF);
}

// Each flag zeroes only its own value: zeroBufferSize clears kArg2 while the low half of kArg3
// stays 8192, and zeroRegionSize does the opposite.
TEST(AppletFaults, ZeroSizesFromInitialise)
{
    sim::AppletFaults faults;
    faults.zeroBufferSize = true;
    AppletRig zeroBuffer(faults);
    EXPECT_EQ(zeroBuffer.host.ReadWord(kArg2), 0u);
    EXPECT_EQ(zeroBuffer.host.ReadWord(kArg3) & 0xFFFF, 8192u);

    // Reset so that the second rig has only the region fault.
    faults = {};
    faults.zeroRegionSize = true;
    AppletRig zeroRegion(faults);
    EXPECT_NE(zeroRegion.host.ReadWord(kArg2), 0u);
    EXPECT_EQ(zeroRegion.host.ReadWord(kArg3) & 0xFFFF, 0u);
}

// The first and last lock regions are locked and region 1 is not. The three image bytes read
// little-endian, with the fourth byte still 0xFF: 0xFF030201.
TEST(PowerOnState, LockedRegionsAndFlashImage)
{
    sim::SimConfig config = Config("sam4s2");
    config.lockedRegions = {0, 15};
    config.flashImage = {1, 2, 3};
    sim::SimDevice device(config);
    EXPECT_TRUE(device.chip().Locked(0));
    EXPECT_FALSE(device.chip().Locked(1));
    EXPECT_TRUE(device.chip().Locked(15));
    MonitorHost host(device);
    host.Normal();
    EXPECT_EQ(host.ReadWord(sim::kFlashBase), 0xFF030201u);
}

// Each configuration must throw on construction: no chip, lock region 16 (15 was accepted above),
// and an image one byte larger than 128 KB.
TEST(PowerOnState, RejectsImpossibleConfigurations)
{
    sim::SimConfig noChip;
    EXPECT_THROW(sim::SimDevice{noChip}, std::invalid_argument);
    sim::SimConfig region = Config("sam4s2");
    region.lockedRegions = {16};
    EXPECT_THROW(sim::SimDevice{region}, std::invalid_argument);
    sim::SimConfig image = Config("sam4s2");
    image.flashImage.resize(128 * 1024 + 1);
    EXPECT_THROW(sim::SimDevice{image}, std::invalid_argument);
}

}  // namespace
