// verdane-cli in a shell on the ROM-monitor route: a closed output pipe, one
// Ctrl-C, two Ctrl-C and SIGTERM in the middle of an update, and Ctrl-C while
// it only waits for a printer. The program is started with every signal at its
// default, as a shell starts it; the simulated printer runs slowly (--timing)
// so that the signals arrive in the middle of the write.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "UpdateSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <regex>

namespace {

using namespace std::chrono_literals;

const std::string kBin = VERDANE_BIN_DIR;
constexpr std::size_t kImageBytes = 250000;
constexpr auto kBudget = 60s;  // only ever reached when something is broken

long Lines(const std::string& text)
{
    return std::count(text.begin(), text.end(), '\n');
}

// A simulated SAM4S4 on a pseudo-terminal, and the images we write to it.
class CliSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Utf8();
        m_image = Write("image.bin", FirmwarePattern(kImageBytes, 1));
        m_sim = std::make_unique<ChildProcess>(std::vector<std::string>{
            kBin + "/verdane-sim", "--chip", "sam4s4", "--pty", "--timing", "--dump", m_dir + "/dump"});
        ASSERT_TRUE(m_sim->WaitForLine([this](const std::string& line) { m_pty = line; return true; }, 10s));
    }
    void TearDown() override
    {
        m_sim.reset();
    }

    std::string Write(const char* name, const std::string& bytes)
    {
        const std::string path = m_dir + "/" + name;
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
        return path;
    }

    std::unique_ptr<ChildProcess> Flash(const std::string& image)
    {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{kBin + "/verdane-cli", "flash", image, "--port", m_pty});
    }

    // The flash as the simulator dumps it when it ends.
    std::string DumpedFlash()
    {
        m_sim->Signal(SIGTERM);
        EXPECT_EQ(m_sim->Wait(kBudget), 0);
        return ReadFile(m_dir + "/dump/flash.bin");
    }

    TempFolder m_folder;
    std::string m_dir, m_image, m_pty;
    std::unique_ptr<ChildProcess> m_sim;
};

TEST_F(CliSignals, ClosedOutputPipeDoesNotStopTheUpdate)
{
    auto cli = Flash(m_image);
    int lines = 0;
    ASSERT_TRUE(cli->WaitForLine([&](const std::string&) { return ++lines == 2; }, kBudget));
    cli->CloseOutput();  // as `| head -n 2` does
    EXPECT_EQ(cli->Wait(kBudget), 0) << cli->Err();
    EXPECT_TRUE(DumpedFlash().substr(0, kImageBytes) == FirmwarePattern(kImageBytes, 1)) << "the image in flash";
}

TEST_F(CliSignals, OneCtrlCWarnsAndTheUpdateCompletes)
{
    auto cli = Flash(m_image);
    ASSERT_TRUE(ReachPercent(*cli, 10, kBudget));
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(kBudget), 0) << cli->Err();
    const std::string err = cli->Err();
    EXPECT_NE(err.find("without working firmware"), std::string::npos) << err;
    EXPECT_NE(err.find("Ctrl-C again"), std::string::npos) << err;
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_TRUE(DumpedFlash().substr(0, kImageBytes) == FirmwarePattern(kImageBytes, 1)) << "the image in flash";
}

class CliStop : public CliSignals, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CliStop, StopsAtASafePointAndThePrinterTakesTheNextUpdate)
{
    auto cli = Flash(m_image);
    ASSERT_TRUE(ReachPercent(*cli, 10, kBudget));
    ASSERT_TRUE(SendStopSignals(*cli, GetParam().signals, kBudget)) << cli->Err();
    EXPECT_EQ(cli->Wait(kBudget), GetParam().exitCode);
    const std::string err = cli->Err();
    std::smatch stop;
    const std::regex line("(^|\n)verdane-cli: update stopped: after ([0-9]+) of 250000 bytes; the printer stays "
                          "in its ROM monitor: run the update again\n$");
    ASSERT_TRUE(std::regex_search(err, stop, line)) << err;
    EXPECT_LT(std::stoul(stop[2]), kImageBytes) << "stopped before the end";
    EXPECT_EQ(Lines(err), GetParam().signals[0] == SIGINT ? 2 : 1) << "the warning, then the one stop line";

    // The port was let go and the monitor is idle: a new update goes through at once.
    const std::string second = Write("second.bin", FirmwarePattern(kImageBytes, 2));
    auto again = Flash(second);
    EXPECT_EQ(again->Wait(kBudget), 0) << again->Err();
    EXPECT_TRUE(DumpedFlash().substr(0, kImageBytes) == FirmwarePattern(kImageBytes, 2)) << "the second image in flash";
}

const StopCase kStopCases[] = {
    {"TwoCtrlC", {SIGINT, SIGINT}, 130},
    {"Term", {SIGTERM}, 143},
    {"CtrlCThenTerm", {SIGINT, SIGTERM}, 143},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliStop, ::testing::ValuesIn(kStopCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A verify writes nothing: the first Ctrl-C stops it at once, without the
// update's warning, and says so. (The image differs from the flash only in
// its last byte, so the verify reads the whole flash back after its checksum.)
TEST_F(CliSignals, OneCtrlCStopsAVerify)
{
    auto cli = Flash(m_image);
    ASSERT_EQ(cli->Wait(kBudget), 0) << cli->Err();
    std::string other = FirmwarePattern(kImageBytes, 1);
    other.back() = char(other.back() ^ 1);
    const std::string different = Write("different.bin", other);
    ChildProcess verify({kBin + "/verdane-cli", "verify", different, "--port", m_pty});
    ASSERT_TRUE(verify.WaitForLine([](const std::string& line) { return line.starts_with("verify "); }, kBudget));
    verify.Signal(SIGINT);
    EXPECT_EQ(verify.Wait(kBudget), 130) << verify.Err();
    EXPECT_EQ(verify.Err(), "verdane-cli: update stopped: after 0 of 250000 bytes; nothing was written\n");
}

// Not a signal, but the same simulated port: another program holding it
// (our own advisory lock, as a second copy of us would hold it).
TEST_F(CliSignals, PortHeldByAnotherProgramIsNamedNotMissing)
{
    const int held = ::open(m_pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto cli = Flash(m_image);
    EXPECT_EQ(cli->Wait(kBudget), 75);
    EXPECT_EQ(cli->Err(), "verdane-cli: cannot open " + m_pty + ": in use by another program\n");
    ::close(held);
}

TEST(CliSignalsOutsideAnUpdate, CtrlCWhileWaitingForAPrinterEndsAtOnce)
{
    ChildProcess cli({kBin + "/verdane-cli", "flash", "/proc/self/exe", "--route", "usb", "--wait", "60"});
    ASSERT_TRUE(cli.Started());
    ::usleep(300000);  // into its wait; a signal earlier ends it the same way
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(kBudget), 128 + SIGINT);
}

}  // namespace
