// verdane.exe's dialog under Wine, end to end on the virtual display of
// scripts/test-windows.sh: the printer (the simulator behind a COM port, or
// the update device's stand-in) found the Windows way through the test seam
// (WineSeam.h), the file chosen in the file dialog, 自动更新 pressed, the bar
// and the success text watched, all by win_dialog_update_driver.exe; here the
// printer's flash and boot bit, or the bytes the device received.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "PtyPrinter.h"
#include "WineSeam.h"

#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 9;
constexpr std::uint32_t kSeed = 1849;

class WineDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WineSeam::Available() || std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs the Windows build and a display: scripts/build-windows.sh --test runs these";
        m_seam = std::make_unique<WineSeam>();
    }
    ChildRun Drive(const std::string& image, const Args& options = {})
    {
        return RunChild(m_seam->Wine("win_dialog_update_driver.exe", Args{WineSeam::WindowsPath(image)} + options),
                        m_seam->Options(), 6min);
    }
    // The simulated printer updated through the dialog; its flash must hold the image.
    void UpdatePrinter(const Args& printerOptions, const Args& driverOptions)
    {
        const std::string dump = m_dir.File("dump");
        PtyPrinter printer(printerOptions, dump);
        ASSERT_TRUE(m_seam->AddComPort(kCom, printer.Pty()));
        const std::string image = m_dir.File("固件 1.bin");
        const std::string firmware = FirmwarePattern(200000, kSeed);
        ASSERT_TRUE(WriteFile(image, firmware));

        const ChildRun run = Drive(image, driverOptions);
        printer.Stop();
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(ReadFile(dump + "/flash.bin").substr(0, firmware.size()) == firmware) << "the flash differs";
        EXPECT_TRUE(BootsFromFlash(dump));
    }

    TempFolder m_dir;
    std::unique_ptr<WineSeam> m_seam;
};

// At a real printer's pace, so that the dialog's ticks see the bar move.
TEST_F(WineDialog, UpdatesAPrinterOnAComPort)
{
    UpdatePrinter({"--chip", "sam4s4", "--timing"}, {});
}

// 退出 pressed while the printer is written leaves the dialog running; the
// update ends as it should.
TEST_F(WineDialog, RefusesToExitDuringAnUpdate)
{
    UpdatePrinter({"--chip", "sam3s4", "--timing"}, {"--exit-during-update"});
}

// A copy of the program without its applets says so in a box that names the
// folder it looked in and the file missing there; nothing reaches the
// printer, and the dialog waits for another try.
TEST_F(WineDialog, MissingAppletsAreNamedInABoxAndNothingIsWritten)
{
    WineSeam bare(false);
    const std::string dump = m_dir.File("dump");
    PtyPrinter printer({"--chip", "sam4s4"}, dump);
    ASSERT_TRUE(bare.AddComPort(kCom, printer.Pty()));
    const std::string image = m_dir.File("固件 1.bin");
    ASSERT_TRUE(WriteFile(image, FirmwarePattern(20000, kSeed)));

    const ChildRun run = RunChild(
        bare.Wine("win_dialog_update_driver.exe", {WineSeam::WindowsPath(image), "--applets-missing"}),
        bare.Options(), 6min);
    printer.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("tcl_lib\\at91sam4s4-ek\\applet-lowlevelinit-sam4s4.bin"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(bare.ProgramFolder()), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("当前连接的设备错误"), std::string::npos) << "not the printer's fault: " << run.out;
    EXPECT_FALSE(BootsFromFlash(dump));
    EXPECT_EQ(ReadFile(dump + "/flash.bin").find_first_not_of('\xFF'), std::string::npos) << "nothing written";
}

// The update device's route: the file goes over as it is, at a printer's
// pace so that the ticks see the bar move. The device stays attached after
// taking it, so the success text stays on show; it must be sent the file
// once, not again on a later tick.
TEST_F(WineDialog, UpdatesOverTheUpdateDevice)
{
    const std::string received = m_dir.File("received");
    ASSERT_FALSE(m_seam->AddUsbDevice(received, {.paceMs = 2, .stays = true}).empty());
    const std::string image = m_dir.File("固件 1.hex");
    const std::string firmware = HexPattern(60000, kSeed);
    ASSERT_TRUE(WriteFile(image, firmware));

    const ChildRun run = Drive(image);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(m_seam->WaitUsbReceived(10s), long(firmware.size()));
    EXPECT_TRUE(ReadFile(received) == firmware) << "the device received something else";
    EXPECT_FALSE(std::filesystem::exists(received + ".2")) << "the file was sent twice";
}

}  // namespace
