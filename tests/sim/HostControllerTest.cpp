// A host of our own making drives the flash controller through the monitor's
// w and W alone, as many vendors' tools do: the registers it reaches are the
// ones the emulated core reaches. In process for the details, and through
// verdane-sim's pseudo-terminal for whole updates, the dump and --timing.
#include "ChildProcess.h"
#include "sim/chip/Dump.h"
#include "EefcHost.h"
#include "MonitorHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using simtest::EefcHost;

// Bounds the wait for the child's first line and for its exit.
constexpr auto kWait = 60s;
// These are the same FCR command codes as in EefcHost.cpp.
constexpr std::uint32_t kEraseWritePage = 0x03, kErasePages = 0x07, kSetGpnvm = 0x0B;

// replyBytes is ignored here: the reply is whatever output the monitor holds after Feed returns,
// and that is enough for these tests.
simtest::MonitorLink InProcess(sim::SimDevice& device)
{
    return [&device](const std::string& request, std::size_t) {
        device.monitor().Feed(request);
        const std::vector<std::uint8_t> out = device.monitor().TakeOutput();
        return std::string(out.begin(), out.end());
    };
}

simtest::ProgramPlan PlanFor(const sim::ChipInfo& chip)
{
    // Chips with 512-byte pages are programmed with group erases followed by plain writes; all
    // others use erase-and-write per page.
    return {chip.pageSize, chip.lockRegionSize, chip.pageSize == 512};
}

// A linear congruential sequence wrapping at 2^32, keeping bits 16 to 23 of each state. Different
// seeds give old flash and new image bytes that tell one from the other.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = std::uint8_t(seed >> 16);
    }
    return bytes;
}

class HostUpdate : public testing::TestWithParam<const char*> {};

// Over old bytes (not erased, not locked): the image lands, the rest of its
// last page is erased, the regions it covers are locked, the boot bit is set.
TEST_P(HostUpdate, LandsWithLocksAndBootBit)
{
    sim::SimConfig config = simtest::Config(GetParam());
    const sim::ChipInfo& chip = *config.chip;
    // The whole flash holds old bytes, so the erased tail checked below can only come from the
    // update.
    config.flashImage = Pattern(chip.flashSize, 7);
    sim::SimDevice device(config);
    EefcHost host(InProcess(device), PlanFor(chip));
    host.Start();
    // The image spans two full lock regions plus 777 bytes, so it touches three regions, and those
    // three are the ones locked below.
    const std::vector<std::uint8_t> image = Pattern(2 * chip.lockRegionSize + 777, 11);
    ASSERT_EQ(host.Update(image), 0u);

    const auto flash = device.chip().Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // Rounds up to a page boundary. For example, with 512-byte pages, 17161 bytes end at 17408, so
    // bytes 17161 to 17407 must be 0xFF from ProgramPage's padding.
    const std::size_t pageEnd = (image.size() + chip.pageSize - 1) / chip.pageSize * chip.pageSize;
    EXPECT_TRUE(std::all_of(flash.begin() + long(image.size()), flash.begin() + long(pageEnd),
                            [](std::uint8_t b) { return b == 0xFF; }));
    std::vector<bool> locks(chip.lockRegionCount, false);
    locks[0] = locks[1] = locks[2] = true;
    EXPECT_EQ(device.chip().LockBits(), locks);
    const std::string state = sim::StateJson(device.chip());
    // GPNVM bit 1 is set and bit 0 is clear. The dump must have no faults or unmodelled sections
    // at all.
    EXPECT_NE(state.find("\"gpnvm\": [false, true]"), std::string::npos) << state;
    EXPECT_EQ(state.find("faults"), std::string::npos) << state;
    EXPECT_EQ(state.find("unmodelled"), std::string::npos) << state;
}

INSTANTIATE_TEST_SUITE_P(Chips, HostUpdate, testing::Values("sam3s2", "sam3s8", "sam4s4", "sam4s8"));

// What the host reads where.
struct RegisterCase {
    const char* name;
    const char* chip;
    std::uint32_t address;
    std::uint32_t expected;
};

// Each value is read right after Start. The boot alias at 0 shows the same word as the ROM's first
// word while the boot bit is clear, and an idle FSR reads just FRDY.
const RegisterCase kRegisters[] = {
    {"CpuidOfACortexM3", "sam3s4", 0xE000ED00, 0x412FC230},
    {"CpuidOfACortexM4", "sam4s4", 0xE000ED00, 0x410FC241},
    {"RomStackPointer", "sam4s8", 0x00800000, 0x20000800},
    {"RomResetEntry", "sam3s2", 0x00800004, 0x00800101},
    {"BootAliasShowsTheRom", "sam4s2", 0x00000000, 0x20000800},
    {"FsrReadyWhenIdle", "sam3s8", 0x400E0A08, 0x1},
    {"ChipId", "sam3s8", 0x400E0740, 0x28AB0A60},
    {"ChipIdExtension", "sam4s4", 0x400E0744, 0},
    {"FlashModeAtReset", "sam4s4", 0x400E0A00, 0},
};

class HostRegisters : public testing::TestWithParam<RegisterCase> {};

TEST_P(HostRegisters, ReadAsOnTheChip)
{
    sim::SimDevice device(simtest::Config(GetParam().chip));
    EefcHost host(InProcess(device), PlanFor(device.chip().Info()));
    host.Start();
    EXPECT_EQ(host.Read(GetParam().address), GetParam().expected);
    // None of these addresses may count as unmodelled.
    EXPECT_TRUE(device.chip().Unmodelled().Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, HostRegisters, testing::ValuesIn(kRegisters),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HostRegisters, BootAliasFollowsTheBootBit)
{
    sim::SimConfig config = simtest::Config("sam4s4");
    config.flashImage = {0x11, 0x22, 0x33, 0x44};
    config.romStackTop = 0x2000FF00;
    sim::SimDevice device(config);
    EefcHost host(InProcess(device), PlanFor(*config.chip));
    host.Start();
    // romStackTop from the configuration replaces the ROM's first word, and the same value shows
    // at 0 through the alias.
    EXPECT_EQ(host.Read(0x00800000), 0x2000FF00u) << "the stack pointer a test asked for";
    EXPECT_EQ(host.Read(0x00000000), 0x2000FF00u) << "the ROM at 0 while the boot bit is clear";
    // A return of 1 is the FSR with FRDY and no error bit. The four flash bytes then read at 0
    // little-endian.
    EXPECT_EQ(host.Command(kSetGpnvm, 1), 1u);
    EXPECT_EQ(host.Read(0x00000000), 0x44332211u) << "the flash at 0 once it is set";
}

TEST(HostRegisters, UnmodelledAccessesNotedOnce)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    EefcHost host(InProcess(device), PlanFor(device.chip().Info()));
    host.Start();
    // Three reads and three writes to the same two addresses must leave just one entry each.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.Read(0x400E0400), 0u);
        host.Write(0x400E0404, 1);
    }
    const std::vector<std::string> expected{"host: 4-byte read of an unmodelled peripheral at 0x400E0400",
                                            "host: 4-byte write of an unmodelled peripheral at 0x400E0404"};
    EXPECT_EQ(device.chip().Unmodelled().Entries(), expected);
    const std::string state = sim::StateJson(device.chip());
    // The dump's exact layout matters here: a two-space indent for the key, four spaces per entry,
    // and one entry per line.
    EXPECT_NE(state.find("\"unmodelled\": [\n    \"" + expected[0] + "\",\n    \"" + expected[1] + "\"\n  ]"),
              std::string::npos)
        << state;
}

// While a command runs the host must only poll FSR; every other flash access
// is what silicon gets wrong, and the dump says so.
struct HostFaultCase {
    const char* name;
    std::string request;
    const char* fault;
};

// The expected text carries the FCR value written in the test: 0x5A000000 | 16 << 8 | 0x07 =
// 0x5A001007.
const HostFaultCase kHostFaults[] = {
    {"FlashRead", "w00402000,4#", "flash read at 0x00402000 while the flash controller runs FCR 0x5A001007"},
    {"LatchWrite", "W00402000,0#", "page latch write at 0x00402000 while the flash controller runs FCR 0x5A001007"},
    {"CommandWhileBusy", "W400E0A04,5A00100B#",
     "FCR write (the command is lost) at 0x400E0A04 while the flash controller runs FCR 0x5A001007"},
};

class HostFaults : public testing::TestWithParam<HostFaultCase> {};

TEST_P(HostFaults, AreNotedForTheDump)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    simtest::MonitorHost host(device);
    host.Normal();
    host.WriteWord(EefcHost::kFmr, 6u << 8);
    // Flash wait states are set first, as Update does, so the erase itself runs without a fault.
    host.WriteWord(EefcHost::kFcr, 0x5A000000 | 16 << 8 | kErasePages);  // 16 pages from page 16: 160 ms
    // The request goes out while the erase is still busy. Exactly one fault must be logged, and it
    // must appear in the dump text too.
    host.Send(GetParam().request);
    ASSERT_EQ(device.chip().Faults().Entries().size(), 1u);
    EXPECT_EQ(device.chip().Faults().Entries()[0], GetParam().fault);
    EXPECT_NE(sim::StateJson(device.chip()).find(GetParam().fault), std::string::npos);
    EXPECT_FALSE(device.chip().Gpnvm(1));
}

INSTANTIATE_TEST_SUITE_P(Table, HostFaults, testing::ValuesIn(kHostFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HostFaults, ErrorBitsClearWhenRead)
{
    sim::SimDevice device(simtest::Config("sam3s4"));
    EefcHost host(InProcess(device), PlanFor(device.chip().Info()));
    host.Start();
    // The top byte is 0xA5 rather than the 0x5A key.
    host.Write(EefcHost::kFcr, 0xA5000000 | kSetGpnvm);
    // The first FSR read shows the error bit next to FRDY, and the second shows FRDY alone.
    // Update's check therefore sees an error only on the single read that follows the command.
    EXPECT_EQ(host.Read(EefcHost::kFsr), 0x3u) << "FRDY and FCMDE";
    EXPECT_EQ(host.Read(EefcHost::kFsr), 0x1u);
}

TEST(HostFaults, CodeThatClobbersTheMonitorsRegistersHangsIt)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    simtest::MonitorHost host(device);
    host.Normal();
    // Vector table (stack 0x20001000, entry 0x20000809); movs r4, #1; bx lr.
    host.WriteBlock(0x20000800, std::vector<std::uint8_t>{0x00, 0x10, 0x00, 0x20, 0x09, 0x08, 0x00, 0x20, 0x01,
                                                          0x24, 0x70, 0x47});
    host.Go(0x20000800);
    // Once the run code returns with r4 altered, the monitor answers nothing more, and the dump
    // states the reason.
    EXPECT_EQ(host.Send("w400E0740,#"), "") << "the monitor is silent";
    EXPECT_NE(sim::StateJson(device.chip())
                  .find("the code run at 0x20000800 did not return (returned with r4 changed to 0x00000001)"),
              std::string::npos);
}

// The controller stays busy for the command's time in the device clock,
// which the host's round trips (1 ms each) move on.
struct BusyCase {
    const char* chip;
    std::uint32_t command, argument;
    int busyPolls;
};

// The busy counts follow from the command times in the comments at 1 ms per round trip: 160 ms for
// the group erase and 11.5 ms for the erase and write.
const BusyCase kBusy[] = {
    {"sam4s4", kErasePages, 16 | 2, 159},    // 16 pages at 10 ms
    {"sam3s4", kEraseWritePage, 40, 11},     // 10 ms erase, 1.5 ms write
};

class HostBusy : public testing::TestWithParam<BusyCase> {};

TEST_P(HostBusy, ForTheModelledTime)
{
    const BusyCase& c = GetParam();
    sim::SimDevice device(simtest::Config(c.chip));
    EefcHost host(InProcess(device), PlanFor(device.chip().Info()));
    host.Start();
    int polls = -1;
    // The command ends with FRDY and no error bit, and polls holds the reads made before that.
    EXPECT_EQ(host.Command(c.command, c.argument, &polls), 1u);
    EXPECT_EQ(polls, c.busyPolls);
}

INSTANTIATE_TEST_SUITE_P(Table, HostBusy, testing::ValuesIn(kBusy),
                         [](const auto& p) { return std::string(p.param.chip); });

// verdane-sim --pty as a child; the host talks to its pseudo-terminal.
class SimOnPty {
public:
    // The child's first output line is taken as the pseudo-terminal path. If no line comes within
    // kWait, m_fd stays -1 and Open is false. O_NOCTTY keeps the terminal from becoming the test's
    // controlling terminal.
    explicit SimOnPty(const Args& arguments) : m_process(Args{VERDANE_SIM_PROGRAM, "--pty"} + arguments)
    {
        std::string path;
        if (m_process.WaitForLine([&path](const std::string& line) { path = line; return true; }, kWait))
            m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~SimOnPty()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open() const { return m_fd >= 0; }
    // The link captures this, so the SimOnPty must outlive any EefcHost given the link.
    simtest::MonitorLink Link()
    {
        return [this](const std::string& request, std::size_t replyBytes) { return Exchange(request, replyBytes); };
    }
    // Ends the simulator (which writes its dump); its exit status.
    int Stop()
    {
        m_process.Signal(SIGTERM);
        // The dump files exist only after this returns; the tests expect exit status 0.
        return m_process.Wait(kWait);
    }

private:
    std::string Exchange(const std::string& request, std::size_t replyBytes)
    {
        // Partial writes are resumed. A failed write gives an empty reply, which Read turns into
        // 0.
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::write(m_fd, request.data() + sent, request.size() - sent);
            if (n <= 0)
                return {};
            sent += std::size_t(n);
        }
        std::string reply;
        char buffer[64];
        // Each read asks for at most the bytes still owed, so bytes of a later reply are never
        // consumed. A 5-second silence ends the wait with a short reply.
        for (pollfd p{m_fd, POLLIN, 0}; reply.size() < replyBytes && ::poll(&p, 1, 5000) > 0;) {
            const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, replyBytes - reply.size()));
            if (n <= 0)
                break;
            reply.append(buffer, std::size_t(n));
        }
        return reply;
    }

    ChildProcess m_process;
    int m_fd = -1;
};

class HostUpdateOnPty : public testing::TestWithParam<const char*> {};

// 100 KB over a flash holding old bytes: the dump holds the image, the
// regions it covers locked (only those), the boot bit set, no fault.
TEST_P(HostUpdateOnPty, HundredKilobytesLandWithLocksAndTheBootBit)
{
    TempFolder dir;
    const sim::ChipInfo& chip = *sim::FindChip(GetParam());
    const std::vector<std::uint8_t> old = Pattern(chip.flashSize, 5);
    ASSERT_TRUE(WriteFile(dir.File("old.bin"), std::string(old.begin(), old.end())));
    // The old bytes reach the simulator through --flash. Its dump of flash.bin and state.json goes
    // to dir when it stops.
    SimOnPty sim({"--chip", GetParam(), "--flash", dir.File("old.bin"), "--dump", dir.Utf8()});
    ASSERT_TRUE(sim.Open());
    EefcHost host(sim.Link(), PlanFor(chip));
    host.Start();
    const std::vector<std::uint8_t> image = Pattern(100 * 1024, 3);
    EXPECT_EQ(host.Update(image), 0u);
    ASSERT_EQ(sim.Stop(), 0);
    // Only the image-length prefix is compared; the rest of the flash is not checked here.
    EXPECT_EQ(ReadFile(dir.File("flash.bin")).substr(0, image.size()), std::string(image.begin(), image.end()));
    const std::string state = ReadFile(dir.File("state.json"));
    EXPECT_NE(state.find("\"gpnvm\": [false, true]"), std::string::npos) << state;
    std::string locked = "\"locked\": [";
    for (std::uint32_t region = 0; region < chip.lockRegionCount; ++region)
        locked += std::string(region ? ", " : "") + (region * chip.lockRegionSize < image.size() ? "true" : "false");
    EXPECT_NE(state.find(locked + "]"), std::string::npos) << state;
    EXPECT_EQ(state.find("faults"), std::string::npos) << state;
}

INSTANTIATE_TEST_SUITE_P(Chips, HostUpdateOnPty, testing::Values("sam3s4", "sam4s4"));

// With --timing the simulator answers as slowly as the chip: the polls that
// find the controller busy take the command's time on the wall clock too (a
// lower bound the simulator's sleeps guarantee).
TEST(HostBusy, TimingMakesItRealTime)
{
    // With --timing, the 160 ms group erase must also pass on the wall clock, while the busy-poll
    // count matches the in-process result.
    SimOnPty sim({"--chip", "sam4s4", "--timing"});
    ASSERT_TRUE(sim.Open());
    EefcHost host(sim.Link(), {512, 8192, true});
    host.Start();
    int polls = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Command(kErasePages, 16 | 2, &polls), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 160ms);
    EXPECT_EQ(polls, 159);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(HostRegisters, RomStackTopOption)
{
    SimOnPty sim({"--chip", "sam3s8", "--rom-stack-top", "0x2000FFF0"});
    ASSERT_TRUE(sim.Open());
    EefcHost host(sim.Link(), {256, 32768, false});
    host.Start();
    EXPECT_EQ(host.Read(0x00800000), 0x2000FFF0u);
    EXPECT_EQ(sim.Stop(), 0);
    // Each value makes the simulator exit with status 2. 0x2000FFF2 differs from the accepted
    // 0x2000FFF0 only by 2.
    for (const char* outside : {"0x20010004", "0x1FFFFFFC", "0x2000FFF2"}) {
        const ChildRun run = RunChild({VERDANE_SIM_PROGRAM, "--chip", "sam3s8", "--pty", "--rom-stack-top", outside},
                                      {}, kWait);
        EXPECT_EQ(run.exitCode, 2) << outside;
    }
}

}  // namespace
