// verdane-cli.exe under Wine as a user meets it, with the devices found the
// Windows way (the seam of WineSeam.h): `list` and `flash` without --port on
// a simulated printer behind a COM port, the USB route through the update
// device's stand-in, paths that start with a slash, text outside ASCII, and
// stop requests from Ctrl-C and from closing the console.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "PtyPrinter.h"
#include "WineSeam.h"

#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 8;
constexpr std::uint32_t kSeed = 1848;

class WineCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WineSeam::Available())
            GTEST_SKIP() << "no Windows build with its test seam under Wine: scripts/build-windows.sh --test runs these";
        m_seam = std::make_unique<WineSeam>();
    }
    ChildRun Cli(const Args& args) { return RunChild(m_seam->Wine("verdane-cli.exe", args), m_seam->Options(), 3min); }
    // Images the command line takes for its routes: a .bin that starts as
    // firmware, a valid Intel HEX file.
    std::string BinImage(std::size_t bytes)
    {
        const std::string image = m_dir.File("firmware.bin");
        EXPECT_TRUE(WriteFile(image, FirmwarePattern(bytes, kSeed)));
        return image;
    }
    std::string HexImage(std::size_t bytes)
    {
        const std::string image = m_dir.File("firmware.hex");
        EXPECT_TRUE(WriteFile(image, HexPattern(bytes, kSeed)));
        return image;
    }

    TempFolder m_dir;
    std::unique_ptr<WineSeam> m_seam;
};

TEST_F(WineCli, ListFindsThePortAndTheUpdateDevice)
{
    PtyPrinter printer({"--chip", "sam4s4"}, m_dir.File("dump"));
    ASSERT_TRUE(m_seam->AddComPort(kCom, printer.Pty()));
    const std::string device = m_seam->AddUsbDevice(m_dir.File("received"));
    ASSERT_FALSE(device.empty());

    const ChildRun run = Cli({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Windows names: the COM port, and the device's instance (the seam's
    // device path reads \\?\usb#vid_03eb&pid_5730#seam#{...}).
    EXPECT_NE(run.out.find("samba  COM" + std::to_string(kCom) + "  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("SAM4S4"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("usb    seam  update device\n"), std::string::npos) << run.out;
}

TEST_F(WineCli, ListWithNothingAttachedFindsNothing)
{
    const ChildRun run = Cli({"list"});
    EXPECT_EQ(run.exitCode, 69) << run.err;
    EXPECT_EQ(run.out, "");
}

// The port is found as the dialog finds it, by its USB ids; the path starts
// with a slash, which Windows programs may read as an option.
TEST_F(WineCli, FlashFindsThePrinterWithoutPortAndTakesASlashPath)
{
    const std::string dump = m_dir.File("dump");
    PtyPrinter printer({"--chip", "sam4s4"}, dump);
    ASSERT_TRUE(m_seam->AddComPort(kCom, printer.Pty()));
    const std::string image = BinImage(100000);

    const ChildRun run = Cli({"flash", image, "--quiet"});
    printer.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(dump + "/flash.bin").substr(0, 100000), FirmwarePattern(100000, kSeed));
    EXPECT_TRUE(BootsFromFlash(dump));
}

TEST_F(WineCli, FlashOverTheUpdateDeviceSendsTheFileAsItIs)
{
    const std::string received = m_dir.File("received");
    ASSERT_FALSE(m_seam->AddUsbDevice(received).empty());
    const std::string image = HexImage(30000);

    const ChildRun run = Cli({"flash", WineSeam::WindowsPath(image), "--quiet"});
    EXPECT_EQ(m_seam->WaitUsbDevice(), 0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(received), HexPattern(30000, kSeed));
}

// A device path typed in capitals names the same device.
TEST_F(WineCli, DeviceOptionIgnoresLetterCase)
{
    const std::string received = m_dir.File("received");
    std::string device = m_seam->AddUsbDevice(received);
    ASSERT_FALSE(device.empty());
    for (char& c : device)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const ChildRun run = Cli({"flash", HexImage(640), "--device", device, "--quiet"});
    EXPECT_EQ(m_seam->WaitUsbDevice(), 0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(received), HexPattern(640, kSeed));
}

// A copy of the program without its applets blames itself, not the printer:
// the line names the file, the folders searched (the program's own first)
// and --applets, and nothing reaches the printer.
TEST_F(WineCli, FlashWithoutTheAppletsNamesThemAndTheFoldersSearched)
{
    WineSeam bare(false);
    const std::string dump = m_dir.File("dump");
    PtyPrinter printer({"--chip", "sam4s4"}, dump);
    ASSERT_TRUE(bare.AddComPort(kCom, printer.Pty()));
    const ChildRun run = RunChild(bare.Wine("verdane-cli.exe", {"flash", BinImage(1000)}), bare.Options(), 3min);
    printer.Stop();
    EXPECT_EQ(run.exitCode, 74) << run.err;
    EXPECT_EQ(run.err.rfind("verdane-cli: cannot find the applets for the AT91SAM4S4C: "
                            "tcl_lib\\at91sam4s4-ek\\applet-lowlevelinit-sam4s4.bin is missing; looked in " +
                                bare.ProgramFolder() + ", ",
                            0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("(--applets DIR names a folder holding tcl_lib\\)\n"), std::string::npos) << run.err;
    EXPECT_FALSE(BootsFromFlash(dump));
    EXPECT_EQ(ReadFile(dump + "/flash.bin").find_first_not_of('\xFF'), std::string::npos) << "nothing written";
}

// --applets takes a folder whose name is not ASCII, as the system names it.
TEST_F(WineCli, AppletsFolderOutsideAscii)
{
    const std::string dump = m_dir.File("dump");
    PtyPrinter printer({"--chip", "sam4s4"}, dump);
    ASSERT_TRUE(m_seam->AddComPort(kCom, printer.Pty()));
    const std::filesystem::path applets = m_dir.Path() / u8"烧写程序";
    std::filesystem::create_directories(applets);
    std::filesystem::create_directory_symlink(VERDANE_WINDOWS_BUILD_DIR "/bin/tcl_lib", applets / "tcl_lib");
    const std::u8string folder = applets.u8string();

    const ChildRun run = Cli({"flash", BinImage(20000), "--quiet", "--applets",
                              WineSeam::WindowsPath(std::string(folder.begin(), folder.end()))});
    printer.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(dump + "/flash.bin").substr(0, 20000), FirmwarePattern(20000, kSeed));
}

// Redirected output gets the UTF-8 bytes as they are, whatever the code page.
TEST_F(WineCli, TextOutsideAsciiReachesAPipeAsUtf8)
{
    const std::string missing = m_dir.File("固件.bin");
    const ChildRun run = Cli({"flash", WineSeam::WindowsPath(missing)});
    EXPECT_EQ(run.exitCode, 66) << run.err;
    EXPECT_NE(run.err.find("固件.bin"), std::string::npos) << run.err;
}

// Waits until stderr holds the piece, or the budget runs out.
bool ErrShows(const ChildProcess& child, const std::string& piece, std::chrono::milliseconds budget)
{
    for (auto waited = 0ms; waited < budget; waited += 100ms) {
        if (child.Err().find(piece) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// A slow update on the USB route (the device takes a chunk every 5 ms),
// started and running.
class RunningUpdate {
public:
    static constexpr std::size_t kBytes = 200000;

    RunningUpdate(WineSeam& seam, const std::string& image, const std::string& received)
        : m_ready(!seam.AddUsbDevice(received, {.paceMs = 5}).empty()),
          m_cli(seam.Wine("verdane-cli.exe", {"flash", image}), seam.Options())
    {
        m_running = m_ready && m_cli.WaitForLine([](const std::string& line) { return PercentOf(line) >= 1; }, 60s);
    }
    bool Running() const { return m_running; }
    ChildProcess& Cli() { return m_cli; }

private:
    bool m_ready;
    ChildProcess m_cli;
    bool m_running = false;
};

TEST_F(WineCli, FirstCtrlCWarnsAndTheSecondStopsAtASafePoint)
{
    const std::string received = m_dir.File("received");
    RunningUpdate update(*m_seam, HexImage(RunningUpdate::kBytes), received);
    ASSERT_TRUE(update.Running()) << update.Cli().Err();

    update.Cli().Signal(SIGINT);
    EXPECT_TRUE(ErrShows(update.Cli(), "press Ctrl-C again", 20s)) << update.Cli().Err();
    update.Cli().Signal(SIGINT);
    EXPECT_EQ(update.Cli().Wait(60s), 130) << update.Cli().Err();
    EXPECT_EQ(m_seam->WaitUsbDevice(), 0);
    EXPECT_NE(update.Cli().Err().find("update stopped: after "), std::string::npos) << update.Cli().Err();
    EXPECT_LT(ReadFile(received).size(), RunningUpdate::kBytes);
}

// Closing the console gives the program the system's few seconds: it stops
// at its next safe point and says so before it ends.
TEST_F(WineCli, ClosingTheConsoleStopsAtASafePointAndSaysSo)
{
    const std::string received = m_dir.File("received");
    RunningUpdate update(*m_seam, HexImage(RunningUpdate::kBytes), received);
    ASSERT_TRUE(update.Running()) << update.Cli().Err();

    const ChildRun close =
        RunChild(m_seam->Wine("win_send_console_event.exe", {"verdane-cli.exe", "close"}), m_seam->Options(), 60s);
    ASSERT_EQ(close.exitCode, 0) << close.err;
    EXPECT_EQ(update.Cli().Wait(60s), 143) << update.Cli().Err();
    EXPECT_EQ(m_seam->WaitUsbDevice(), 0);
    EXPECT_NE(update.Cli().Err().find("update stopped: after "), std::string::npos) << update.Cli().Err();
    EXPECT_LT(ReadFile(received).size(), RunningUpdate::kBytes);
}

// Outside an update Ctrl-C ends the program at once, as a shell expects.
TEST_F(WineCli, CtrlCWhileWaitingForAPrinterExits130)
{
    ChildProcess cli(m_seam->Wine("verdane-cli.exe", {"flash", HexImage(1000), "--wait", "120"}), m_seam->Options());
    std::this_thread::sleep_for(3s);  // under way: Wine has started the program
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30s), 130) << cli.Err();
}

}  // namespace
