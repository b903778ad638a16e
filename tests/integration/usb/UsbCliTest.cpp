// verdane-cli on the USB route against the emulated printer hosted in this
// test program: signals in the middle of a transfer, a closed output pipe,
// and what the next update finds afterwards. verdane-cli is started as a
// shell starts it (every signal at its default) and sees the emulated bus
// through the preload and UMOCKDEV_DIR it inherits from us.
#include "ChildProcess.h"
#include "UpdateSignals.h"
#include "UsbTestbedFixture.h"

#include <csignal>
#include <regex>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFileBytes = 64000;
constexpr auto kBudget = 60s;  // only ever reached when something is broken

class UsbCli : public UsbTestbedFixture {
protected:
    void SetUp() override
    {
        m_file = m_folder.File("firmware.hex");
        const std::string hex = HexPattern(kFileBytes, kSeed);
        m_bytes.assign(hex.begin(), hex.end());
        ASSERT_TRUE(WriteFile(m_file, m_bytes));
    }

    // Each write completes a little late, so a transfer lasts a few seconds.
    void StartSlowBus()
    {
        UsbPrinterBehaviour behaviour;
        behaviour.pendingMs = 3;
        StartBus(behaviour);
        layer.reset();  // this program is no client: only the bus is hosted here
    }

    std::unique_ptr<ChildProcess> Flash(std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv{VERDANE_CLI, "flash", m_file};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(argv);
    }

    // The received bytes end with one whole copy of the file.
    bool EndsWithTheFile() const
    {
        const std::vector<std::uint8_t> received = testbed->Received();
        return received.size() >= m_bytes.size() &&
               std::equal(m_bytes.begin(), m_bytes.end(), received.end() - std::ptrdiff_t(m_bytes.size()));
    }

    TempFolder m_folder;
    std::string m_file;
    std::vector<std::uint8_t> m_bytes;
};

class UsbCliStop : public UsbCli, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UsbCliStop, CancelsThePendingWriteAndLetsThePrinterGo)
{
    StartSlowBus();
    auto cli = Flash();
    ASSERT_TRUE(ReachPercent(*cli, 10, kBudget));
    ASSERT_TRUE(SendStopSignals(*cli, GetParam().signals, kBudget)) << cli->Err();
    EXPECT_EQ(cli->Wait(kBudget), GetParam().exitCode);
    const std::string err = cli->Err();
    std::smatch stop;
    const std::regex line("(^|\n)verdane-cli: update stopped: after ([0-9]+) of 64000 bytes; the printer has an "
                          "incomplete image: run the update again\n$");
    ASSERT_TRUE(std::regex_search(err, stop, line)) << err;
    EXPECT_EQ(std::stoul(stop[2]), testbed->Received().size()) << "the count includes what the cancelled write took";
    EXPECT_LT(std::stoul(stop[2]), kFileBytes);

    auto again = Flash({"--quiet"});
    EXPECT_EQ(again->Wait(kBudget), 0) << again->Err();
    EXPECT_TRUE(EndsWithTheFile());
}

const StopCase kStopCases[] = {
    {"TwoCtrlC", {SIGINT, SIGINT}, 130},
    {"Term", {SIGTERM}, 143},
};

INSTANTIATE_TEST_SUITE_P(Usb, UsbCliStop, ::testing::ValuesIn(kStopCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(UsbCli, OneCtrlCAndAClosedPipeLeaveTheTransferRunning)
{
    StartSlowBus();
    auto cli = Flash();
    ASSERT_TRUE(ReachPercent(*cli, 5, kBudget));
    cli->CloseOutput();
    cli->Signal(SIGINT);
    EXPECT_EQ(cli->Wait(kBudget), 0) << cli->Err();
    EXPECT_TRUE(testbed->Received() == m_bytes);
}

TEST_F(UsbCli, SecondClientFindsThePrinterBusyAndTheFirstCompletes)
{
    StartSlowBus();
    auto first = Flash();
    ASSERT_TRUE(ReachPercent(*first, 5, kBudget));
    auto second = Flash();
    EXPECT_EQ(second->Wait(kBudget), 75);
    EXPECT_NE(second->Err().find(": in use by another program\n"), std::string::npos) << second->Err();
    EXPECT_EQ(first->Wait(kBudget), 0) << first->Err();
    EXPECT_TRUE(testbed->Received() == m_bytes);
}

TEST_F(UsbCli, ClientKilledMidTransferLeavesNothingThatBlocksTheNext)
{
    UsbPrinterBehaviour behaviour;
    behaviour.pendingMs = 3;
    StartBus(behaviour);
    layer.reset();
    auto killed = Flash();
    ASSERT_TRUE(ReachPercent(*killed, 10, kBudget));
    killed->Signal(SIGKILL);  // its write still on the wire
    EXPECT_EQ(killed->Wait(kBudget), 128 + SIGKILL);

    auto next = Flash({"--quiet"});
    EXPECT_EQ(next->Wait(kBudget), 0) << next->Err();
    EXPECT_TRUE(EndsWithTheFile());
}

}  // namespace
