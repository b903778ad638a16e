// What a host can learn of a chip and do to it without an applet, as silicon
// has it: the unique identifier between Start and Stop Read Unique Identifier,
// the lock and GPNVM bits from FRR, and a reset through the reset controller
// that starts the firmware (the monitor's port goes away) or the ROM monitor
// again (its port comes back). In process, and through verdane-sim's
// pseudo-terminal for the port that comes back.
#include "ChildProcess.h"
#include "sim/chip/Dump.h"
#include "EefcHost.h"
#include "MonitorHost.h"
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>

namespace {

using namespace std::chrono_literals;
using simtest::EefcHost;

constexpr std::uint32_t kFlash = 0x00400000, kResetControl = 0x400E1400, kFrr = 0x400E0A0C;
constexpr std::uint32_t kGetLocks = 0x0A, kGetGpnvm = 0x0D, kStartUid = 0x0E, kStopUid = 0x0F;
constexpr std::uint32_t kKey = 0x5Au << 24;
constexpr std::uint32_t kProcessorAndPeripheralReset = 0xA5000005;

sim::UniqueIdBytes SomeId()
{
    sim::UniqueIdBytes id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = std::uint8_t(0x10 * i + 3);
    return id;
}

std::uint32_t Word(const sim::UniqueIdBytes& id, std::size_t at)
{
    return id[at] | id[at + 1] << 8 | id[at + 2] << 16 | std::uint32_t(id[at + 3]) << 24;
}

// The host starts the reading with the monitor's W, reads the four words
// with its w, and stops it: the identifier, FRDY low in between, and the
// flash itself once it is stopped.
TEST(UniqueId, ReadsAtTheFlashsStartBetweenStartAndStop)
{
    sim::SimConfig config = simtest::Config("sam4s4");
    config.flashImage = {0x11, 0x22, 0x33, 0x44};
    config.uniqueId = SomeId();
    sim::SimDevice device(config);
    simtest::MonitorHost host(device);
    host.Normal();
    host.WriteWord(EefcHost::kFcr, kKey | kStartUid);
    EXPECT_EQ(host.ReadWord(EefcHost::kFsr) & 1, 0u) << "FRDY stays 0 until the stop";
    for (std::uint32_t at = 0; at < 16; at += 4)
        EXPECT_EQ(host.ReadWord(kFlash + at), Word(SomeId(), at)) << at;
    EXPECT_EQ(host.ReadWord(EefcHost::kFsr) & 1, 0u);
    host.WriteWord(EefcHost::kFcr, kKey | kStopUid);
    EXPECT_EQ(host.ReadWord(EefcHost::kFsr), 1u) << "FRDY again";
    EXPECT_EQ(host.ReadWord(kFlash), 0x44332211u) << "the flash again";
    EXPECT_TRUE(device.chip().Faults().Entries().empty());
    EXPECT_EQ(device.chip().FlashCommands().write + device.chip().FlashCommands().lock, 0u);
}

// Meanwhile the rest of the flash cannot be read, and no other command is
// taken: both are what silicon gets wrong, noted for the dump.
struct WhileShownCase {
    const char* name;
    std::string request;
    const char* fault;
};

const WhileShownCase kWhileShown[] = {
    {"FlashPastTheIdentifier", "w00400010,4#", "flash read at 0x00400010 while the flash controller runs FCR 0x5A00000E"},
    {"AnotherCommand", "W400E0A04,5A00000D#",
     "FCR write (the command is lost) at 0x400E0A04 while the flash controller runs FCR 0x5A00000E"},
    {"LatchWrite", "W00400000,0#", "page latch write at 0x00400000 while the flash controller runs FCR 0x5A00000E"},
};

class UniqueIdShown : public testing::TestWithParam<WhileShownCase> {};

TEST_P(UniqueIdShown, OtherFlashAccessesAreFaults)
{
    sim::SimDevice device(simtest::Config("sam3s4"));
    simtest::MonitorHost host(device);
    host.Normal();
    host.WriteWord(EefcHost::kFcr, kKey | kStartUid);
    host.Send(GetParam().request);
    ASSERT_EQ(device.chip().Faults().Entries().size(), 1u);
    EXPECT_EQ(device.chip().Faults().Entries()[0], GetParam().fault);
    host.WriteWord(EefcHost::kFcr, kKey | kStopUid);
    EXPECT_EQ(host.ReadWord(EefcHost::kFsr), 1u) << "the stop still ends it";
}

INSTANTIATE_TEST_SUITE_P(Table, UniqueIdShown, testing::ValuesIn(kWhileShown),
                         [](const auto& p) { return std::string(p.param.name); });

// Get Lock Bit and Get GPNVM Bit leave their words in FRR: 32 regions a word.
TEST(GetCommands, LockAndGpnvmBitsReadFromFrr)
{
    sim::SimConfig config = simtest::Config("sam4s8");  // 64 regions: two words
    config.lockedRegions = {1, 31, 33};
    config.bootFromFlash = true;
    sim::SimDevice device(config);
    EefcHost host([&device](const std::string& request, std::size_t) {
        device.monitor().Feed(request);
        const std::vector<std::uint8_t> out = device.monitor().TakeOutput();
        return std::string(out.begin(), out.end());
    }, {512, 8192, true});
    host.Start();
    EXPECT_EQ(host.Command(kGetLocks, 0), 1u);
    EXPECT_EQ(host.Read(kFrr), 0x80000002u) << "regions 1 and 31";
    EXPECT_EQ(host.Read(kFrr), 0x00000002u) << "region 33";
    EXPECT_EQ(host.Command(kGetGpnvm, 0), 1u);
    EXPECT_EQ(host.Read(kFrr), 0x2u) << "boot from flash, no security bit";
    EXPECT_EQ(device.chip().FlashCommands().lock + device.chip().FlashCommands().gpnvm, 0u) << "only read";
}

// The monitor's W to RSTC_CR with the key and PROCRST|PERRST.
struct ResetCase {
    const char* name;
    bool bootFromFlash;
    bool firmware;      // the chip starts its firmware: the port stays gone
};

const ResetCase kResets[] = {
    {"IntoTheFirmware", true, true},
    {"IntoTheRomMonitor", false, false},
};

class Reset : public testing::TestWithParam<ResetCase> {};

TEST_P(Reset, RestartsTheChipAsGpnvmBitOneSays)
{
    sim::SimConfig config = simtest::Config("sam4s4");
    config.bootFromFlash = GetParam().bootFromFlash;
    config.flashImage = {0x00, 0x08, 0x00, 0x20, 0x01, 0x01, 0x40, 0x00};
    sim::SimDevice device(config);
    simtest::MonitorHost host(device);
    host.Normal();
    host.WriteWord(EefcHost::kFmr, 6u << 8);
    host.WriteWord(0x400E1454, 0x8000);  // the watchdog's one write
    EXPECT_EQ(host.Send("W400E1400," + simtest::Hex(kProcessorAndPeripheralReset) + "#w400E0740,#"), "")
        << "nothing more comes back: the port goes away";
    EXPECT_TRUE(device.monitor().Unplugged());
    EXPECT_EQ(device.monitor().Reenumerates(), !GetParam().firmware);
    EXPECT_EQ(device.chip().RunsFirmware(), GetParam().firmware);
    EXPECT_EQ(device.chip().Resets(), 1u);
    EXPECT_FALSE(device.chip().WatchdogMode()) << "takes its one write again";
    const std::string state = sim::StateJson(device.chip());
    EXPECT_NE(state.find(std::string("\"running\": \"") + (GetParam().firmware ? "firmware" : "monitor")),
              std::string::npos) << state;
    EXPECT_NE(state.find("\"resets\": 1"), std::string::npos);

    // Back in the ROM monitor (the port came back, or the printer was put
    // into update mode again): terminal mode, the controller at its reset state.
    device.monitor().Replug();
    EXPECT_FALSE(device.chip().RunsFirmware());
    EXPECT_EQ(host.Send("V#").substr(0, 2), "\n\r") << "terminal mode";
    host.Normal();
    EXPECT_EQ(host.ReadWord(EefcHost::kFmr), 0u);
    EXPECT_EQ(host.ReadWord(0x400E0740), 0x28AB09E0u);
}

INSTANTIATE_TEST_SUITE_P(Table, Reset, testing::ValuesIn(kResets),
                         [](const auto& p) { return std::string(p.param.name); });

// Without the key the reset controller ignores the write; a reset of the
// peripherals alone the model does not have, and says so.
TEST(Reset, NeedsTheKeyAndTheProcessor)
{
    sim::SimDevice device(simtest::Config("sam3s8"));
    simtest::MonitorHost host(device);
    host.Normal();
    host.WriteWord(kResetControl, 0x5A000005);
    host.WriteWord(kResetControl, 0xA5000004);
    EXPECT_EQ(host.ReadWord(0x400E0740), 0x28AB0A60u) << "still there";
    EXPECT_EQ(device.chip().Resets(), 0u);
    ASSERT_EQ(device.chip().Unmodelled().Entries().size(), 1u);
    EXPECT_EQ(device.chip().Unmodelled().Entries()[0],
              "host: RSTC_CR 0xA5000004: a reset without the processor's");
}

// Code on the core that resets the chip never returns, and is no fault.
TEST(Reset, ByCodeOnTheCore)
{
    sim::SimConfig config = simtest::Config("sam4s4");
    config.bootFromFlash = true;
    sim::SimDevice device(config);
    simtest::MonitorHost host(device);
    host.Normal();
    // Vector table (stack 0x20001000, entry 0x20000809); ldr r0, =RSTC_CR;
    // ldr r1, =key|PROCRST|PERRST; str r1, [r0]; b .; the two literals.
    host.WriteBlock(0x20000800, std::vector<std::uint8_t>{0x00, 0x10, 0x00, 0x20, 0x09, 0x08, 0x00, 0x20,
                                                          0x01, 0x48, 0x02, 0x49, 0x01, 0x60, 0xFE, 0xE7,
                                                          0x00, 0x14, 0x0E, 0x40, 0x05, 0x00, 0x00, 0xA5});
    host.Go(0x20000800);
    EXPECT_TRUE(device.monitor().Unplugged());
    EXPECT_TRUE(device.chip().RunsFirmware());
    EXPECT_TRUE(device.chip().Faults().Entries().empty()) << device.chip().Faults().Entries().front();
}

// verdane-sim --pty: a chip reset into its ROM monitor comes back on a new
// pseudo-terminal, whose path is printed as after a replug.
TEST(Reset, IntoTheMonitorComesBackOnANewPort)
{
    ChildProcess sim({VERDANE_SIM_PROGRAM, "--pty", "--chip", "sam3s2"});
    std::vector<std::string> paths;
    const auto path = [&paths](const std::string& line) { paths.push_back(line); return true; };
    ASSERT_TRUE(sim.WaitForLine(path, 60s));
    const int fd = ::open(paths[0].c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const std::string reset = "N#W400E1400,A5000005#";
    ASSERT_EQ(::write(fd, reset.data(), reset.size()), ssize_t(reset.size()));
    ASSERT_TRUE(sim.WaitForLine(path, 60s));
    ::close(fd);
    EXPECT_NE(paths[1], paths[0]);
    const int again = ::open(paths[1].c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    ASSERT_EQ(::write(again, "V#", 2), 2);
    std::string reply;
    char buffer[64];
    for (pollfd p{again, POLLIN, 0}; reply.find('>') == std::string::npos && ::poll(&p, 1, 5000) > 0;) {
        const ssize_t n = ::read(again, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, std::size_t(n));
    }
    ::close(again);
    EXPECT_NE(reply.find("v1.1"), std::string::npos) << "the monitor answers, in terminal mode: " << reply;
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(60s), 0);
}

// Every printer its own identifier, the same in every run; or the ones given.
TEST(UniqueIdOption, OnePerPrinter)
{
    sim::SimOptions options;
    options.printers = 16;
    std::string why;
    const auto configs = sim::MakeConfigs(options, &why);
    ASSERT_TRUE(configs) << why;
    std::set<sim::UniqueIdBytes> ids;
    for (const sim::SimConfig& config : *configs)
        ids.insert(config.uniqueId.value());
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_EQ(sim::MakeConfigs(options, &why)->at(3).uniqueId, configs->at(3).uniqueId) << "stable";

    options.printers = 2;
    options.uniqueIds = "000102030405060708090a0b0c0d0e0f,F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
    const auto given = sim::MakeConfigs(options, &why);
    ASSERT_TRUE(given) << why;
    EXPECT_EQ(given->at(0).uniqueId->at(15), 0x0F);
    EXPECT_EQ(given->at(1).uniqueId->at(0), 0xF0);
}

struct BadIdCase {
    const char* name;
    unsigned printers;
    const char* ids;
    const char* why;
};

const BadIdCase kBadIds[] = {
    {"TooShort", 1, "0011", "--unique-id: 0011 is not 32 hex digits"},
    {"NotHex", 1, "0011223344556677889900112233445z", "--unique-id: 0011223344556677889900112233445z is not 32 hex digits"},
    {"FewerThanPrinters", 2, "00112233445566778899001122334455",
     "--unique-id gives 1 identifiers for 2 printers: give one per printer"},
    {"Twice", 2, "00112233445566778899001122334455,00112233445566778899001122334455",
     "--unique-id: 00112233445566778899001122334455 is given to two printers"},
};

class BadUniqueIds : public testing::TestWithParam<BadIdCase> {};

TEST_P(BadUniqueIds, AreRefused)
{
    sim::SimOptions options;
    options.printers = GetParam().printers;
    options.uniqueIds = GetParam().ids;
    std::string why;
    EXPECT_FALSE(sim::MakeConfigs(options, &why));
    EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Table, BadUniqueIds, testing::ValuesIn(kBadIds),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
