// verdane-sim as a program: the emulated USB port seen through QSerialPortInfo
// by a child command, unplug and replug, exit status, dump, the --pty mode and
// option errors.
#include "ChildProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 30s;  // bounds each run; they take well under a second

struct Outcome {
    int exitCode;
    std::string output;  // stdout and stderr as written
};

// keepSignals: the simulator starts with our signal dispositions, not the defaults.
Outcome RunSim(const Args& arguments, bool keepSignals = false)
{
    // mergeErr puts stderr into the same captured output, which is what Outcome.output and the
    // whole-output comparisons rely on.
    ChildOptions options;
    options.mergeErr = true;
    options.noInput = true;
    options.keepSignals = keepSignals;
    const ChildRun run = RunChild(Args{VERDANE_SIM_PROGRAM} + arguments, options, kWait);
    return {run.exitCode, run.out};
}

// Puts the probe after "--" as the simulator's command, so it runs while the emulated port exists
// and its output becomes the run's output.
Args Probe(const Args& simArguments, const Args& probeArguments)
{
    return simArguments + Args{"--", VERDANE_SIM_PROBE} + probeArguments;
}

TEST(UsbPort, ListedWithTheMonitorsIds)
{
    const Outcome run = RunSim(Probe({"--chip", "sam4s4"}, {"list"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The probe prints each port as its node path followed by the two ids in lower-case hex.
    EXPECT_NE(run.output.find("/dev/ttyACM0 3eb 6124\n"), std::string::npos) << run.output;
}

struct IdCase {
    const char* name;
    Args arguments;
    const char* expected;
};

class UsbPortChipId : public testing::TestWithParam<IdCase> {};

// The probe opens the node and prints the chip id as eight lower-case hex digits. An id given with
// --cidr comes back verbatim.
TEST_P(UsbPortChipId, ReadThroughTheNode)
{
    const Outcome run = RunSim(Probe(GetParam().arguments, {"read", "/dev/ttyACM0"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, std::string("cidr ") + GetParam().expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsbPortChipId,
    testing::Values(IdCase{"Sam4s4", {"--chip", "sam4s4"}, "28ab09e0"},
                    IdCase{"Sam3s8", {"--chip", "sam3s8"}, "28ab0a60"},
                    IdCase{"Revised", {"--chip", "sam3s2", "--chip-version", "1", "--chip-ext"}, "a8aa0761"},
                    IdCase{"Unknown", {"--chip", "sam4s8", "--cidr", "0x12345678"}, "12345678"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UsbPort, UnplugAndReplugBySignal)
{
    const Outcome run = RunSim(Probe({"--chip", "sam4s4"}, {"replug"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // After the replug the port comes back under a new node, ttyACM1, and still answers with the
    // same id.
    EXPECT_EQ(run.output, "replugged /dev/ttyACM1\ncidr 28ab09e0\n");
}

TEST(UsbPort, UnplugFaultCutsTheConversation)
{
    // With --unplug-after 1 the device goes away before the probe's read is answered, so the probe
    // prints "no answer" and exits with 1.
    const Outcome run = RunSim(Probe({"--chip", "sam4s4", "--unplug-after", "1"}, {"read", "/dev/ttyACM0"}));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output, "no answer\n");
}

TEST(Program, ExitsWithTheCommandsStatus)
{
    // A command killed by a signal gives 128 plus the signal number, here 128 + 15 for SIGTERM, as
    // a shell reports it.
    const std::pair<const char*, int> cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + 15}};
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(RunSim({"--chip", "sam3s2", "--", "sh", "-c", script}).exitCode, expected) << script;
}

// SIGPIPE, SIGINT and SIGTERM at their defaults in the command, even when
// the simulator itself was started with them ignored.
TEST(Program, CommandStartsWithDefaultSignalHandling)
{
    // The test process ignores the three signals only while the simulator starts with keepSignals,
    // so the simulator inherits SIG_IGN. The old dispositions are restored before any check can
    // return early.
    struct sigaction ignore{}, old[3]{};
    ignore.sa_handler = SIG_IGN;
    const int handled[3] = {SIGPIPE, SIGINT, SIGTERM};
    for (int i = 0; i < 3; ++i)
        sigaction(handled[i], &ignore, &old[i]);
    const Outcome run = RunSim({"--chip", "sam3s2", "--", "grep", "^SigIgn:", "/proc/self/status"}, true);
    for (int i = 0; i < 3; ++i)
        sigaction(handled[i], &old[i], nullptr);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // SigIgn in /proc/self/status is a hex mask where bit n-1 is set if signal n is ignored. grep
    // runs as the command, so the mask is the command's own.
    const unsigned long long ignored = std::stoull(run.output.substr(run.output.find(':') + 1), nullptr, 16);
    for (int signal : handled)
        EXPECT_EQ(ignored & (1ull << (signal - 1)), 0u) << "signal " << signal << " ignored: " << run.output;
}

TEST(Program, CommandThatCannotStart)
{
    // 127 is the shell's status for a command that cannot be found or started.
    EXPECT_EQ(RunSim({"--chip", "sam3s2", "--", "/nonexistent/program"}).exitCode, 127);
}

TEST(Program, DumpsAfterTheCommand)
{
    TempFolder dir;
    const std::string dump = dir.File("dump");
    // sam4s8 has 64 lock regions, so locking 0 and 63 makes the first and last entries of the
    // "locked" array true. Its 512 KB of flash are all 0xFF, since nothing was written.
    const Outcome run = RunSim({"--chip", "sam4s8", "--locked", "0,63", "--dump", dump, "--", "true"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(dump + "/flash.bin"), std::string(512 * 1024, '\xFF'));
    const std::string state = ReadFile(dump + "/state.json");
    EXPECT_NE(state.find("\"chip\": \"sam4s8\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"locked\": [true, false,"), std::string::npos) << state;
    EXPECT_NE(state.find("false, true]"), std::string::npos) << state;
}

TEST(Program, PtyModeServesUntilTerminated)
{
    TempFolder dir;
    // In --pty mode the simulator's first output line is the pseudo-terminal's path. The process
    // keeps serving until it is signalled.
    ChildProcess process({VERDANE_SIM_PROGRAM, "--chip", "sam4s2", "--pty", "--dump", dir.Utf8()});
    std::string path;
    ASSERT_TRUE(process.WaitForLine([&path](const std::string& line) { path = line; return true; }, kWait));
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "N#w400E0740,#", 13), 13);
    std::string reply;
    char buffer[16];
    // Reads until six bytes have arrived, a 5 second poll times out, or read returns 0 or an
    // error.
    for (pollfd p{fd, POLLIN, 0}; reply.size() < 6 && ::poll(&p, 1, 5000) > 0;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, std::size_t(n));
    }
    ::close(fd);
    EXPECT_EQ(reply, std::string("\n\r\xE0\x07\xAB\x28", 6));

    process.Signal(SIGTERM);
    // SIGTERM ends --pty mode with status 0 and writes the dump: 128 KB of flash for sam4s2.
    EXPECT_EQ(process.Wait(kWait), 0);
    EXPECT_EQ(ReadFile(dir.File("flash.bin")).size(), 128u * 1024);
}

// 64 KB on a SAM4S4: 65536 us of USB transfer, 128 pages at 1.5 ms, 8 erases of 16 pages at 10 ms.
TEST(Program, PrintsTheLimitTime)
{
    TempFolder dir;
    const std::string image = dir.File("image.bin");
    ASSERT_TRUE(WriteFile(image, std::string(65536, '\0')));
    // 65536 + 128 × 1500 + 8 × 160000 = 1537536, printed in microseconds with no command run.
    const Outcome run = RunSim({"--chip", "sam4s4", "--limit-time", image});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "1537536\n");
}

TEST(Program, RejectsBadCommandLines)
{
    // Refused lines: no chip, an unknown chip, neither --pty nor a command, both at once, a
    // failure without "=status", a command name it does not take, a lock region past sam4s4's 32,
    // and a chip version of 32.
    const Args cases[] = {
        {"--pty"},
        {"--chip", "sam9x35", "--pty"},
        {"--chip", "sam4s4"},
        {"--chip", "sam4s4", "--pty", "--", "true"},
        {"--chip", "sam4s4", "--pty", "--applet-fail", "unlock:3"},
        {"--chip", "sam4s4", "--pty", "--applet-fail", "erase=4"},
        {"--chip", "sam4s4", "--pty", "--locked", "32"},
        {"--chip", "sam4s4", "--pty", "--chip-version", "32"},
    };
    for (const Args& arguments : cases)
        EXPECT_NE(RunSim(arguments).exitCode, 0) << Joined(arguments);
}

}  // namespace
