// The timing model's arithmetic (computed times, nothing is slept here) and
// the state dump.
#include "sim/chip/Dump.h"
#include "MonitorHost.h"
#include "sim/chip/TimingModel.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct ProgramCase {
    const char* chip;
    std::uint32_t offset, length;
    sim::Micros expected;
};

class ProgramTime : public testing::TestWithParam<ProgramCase> {};

// On sam4s4 the first write into an erase unit of 16 pages (8 KB) pays 16 × 10 ms = 160 ms. Later
// writes inside an erased unit pay only 1.5 ms per page. On sam3s4, 1024 bytes are four pages,
// each erased and written.
TEST_P(ProgramTime, PagesAndErases)
{
    const ProgramCase& c = GetParam();
    EXPECT_EQ(sim::ProgramTime(*sim::FindChip(c.chip), c.offset, c.length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramTime,
    testing::Values(ProgramCase{"sam4s4", 0, 0, 0us}, ProgramCase{"sam4s4", 0, 1, 1500us + 160ms},
                    ProgramCase{"sam4s4", 0, 8192, 16 * 1500us + 160ms},   // 16 pages erased at 10 ms each
                    ProgramCase{"sam4s4", 8000, 400, 2 * 1500us + 160ms},  // pages 15, 16; sector 1 starts inside
                    ProgramCase{"sam4s4", 100, 100, 1500us},               // its sector was erased before
                    ProgramCase{"sam3s4", 0, 1024, 4 * (1500us + 10ms)}));  // each page erased as it is written

// Chunks of the applet's buffer size must cost what one write of 200000 bytes costs, so page and
// erase charges do not depend on where the chunk boundaries fall.
TEST(TimingModel, ChunkedWriteCostsTheSameAsOneWrite)
{
    const sim::ChipInfo& chip = *sim::FindChip("sam4s8");
    const std::uint32_t chunk = sim::AppletBufferSize(chip), total = 200000;
    sim::Micros chunked{0};
    for (std::uint32_t offset = 0; offset < total; offset += chunk)
        chunked += sim::ProgramTime(chip, offset, std::min(chunk, total - offset));
    EXPECT_EQ(chunked, sim::ProgramTime(chip, 0, total));
}

TEST(TimingModel, LimitTimeIsTransferPlusProgramming)
{
    const sim::ChipInfo& chip = *sim::FindChip("sam4s4");
    EXPECT_EQ(sim::LimitTime(chip, 65536), 65536us + 128 * 1500us + 8 * 160ms);
}

// As the expected delays show, each round trip costs 1 ms and each data byte 1 us. TakeDelay hands
// over what has built up and resets it to zero.
TEST(TimingModel, MonitorChargesRoundTripsAndData)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    simtest::MonitorHost host(device);
    host.Send("N#W20001000,1#");
    EXPECT_EQ(device.monitor().TakeDelay(), 2ms);
    host.WriteBlock(0x20001000, std::vector<std::uint8_t>(1000));
    EXPECT_EQ(device.monitor().TakeDelay(), 1ms + 1000us);
    host.Send("R20001000,C8#");
    EXPECT_EQ(device.monitor().TakeDelay(), 1ms + 200us);
    EXPECT_EQ(device.monitor().TakeDelay(), 0us) << "taken once";
}

TEST(Dump, WritesFlashAndState)
{
    sim::SimConfig config = simtest::Config("sam3s2");
    config.lockedRegions = {1};
    // The two image bytes land at offset 0, and the rest of the flash stays 0xFF.
    config.flashImage = {0xAA, 0xBB};
    config.uniqueId = sim::UniqueIdBytes{0x56, 0x52, 0x44, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA, 0xB, 0xFF};
    sim::SimDevice device(config);
    device.chip().SetGpnvm(1, true);
    // FlashCommands() gives a modifiable counter set, so a count can be set without running the
    // controller.
    device.chip().FlashCommands().lock = 2;
    TempFolder dir;
    // Two folder levels that do not exist yet, so WriteDump must create them before writing.
    const std::string folder = dir.Utf8() + "/out/dump";
    std::string why;
    ASSERT_TRUE(sim::WriteDump(device.chip(), folder, &why)) << why;

    const std::string flash = ReadFile(folder + "/flash.bin");
    ASSERT_EQ(flash.size(), 128u * 1024);
    EXPECT_EQ(flash.substr(0, 3), "\xAA\xBB\xFF");
    // The state is compared byte for byte: cidr in decimal, the unique id as lower-case hex, both
    // GPNVM bits, sam3s2's eight lock flags and the four command counters.
    EXPECT_EQ(ReadFile(folder + "/state.json"), "{\n  \"chip\": \"sam3s2\",\n  \"cidr\": 682231648,\n"
                                                "  \"unique_id\": \"565244000102030405060708090a0bff\",\n"
                                                "  \"gpnvm\": [false, true],\n"
                                                "  \"locked\": [false, true, false, false, false, false, false, false],\n"
                                                "  \"flash_commands\": {\"write\": 0, \"erase\": 0, \"lock\": 2, \"gpnvm\": 0},\n"
                                                "  \"resets\": 0,\n  \"running\": \"monitor\"\n}\n");
}

TEST(Dump, ReportsAnUnwritableFolder)
{
    sim::SimDevice device(simtest::Config("sam3s2"));
    std::string why;
    // No folder can be created under /proc, so WriteDump fails and must give a reason.
    EXPECT_FALSE(sim::WriteDump(device.chip(), "/proc/verdane-no-such-dir", &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
