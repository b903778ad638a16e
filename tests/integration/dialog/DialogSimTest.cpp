// The dialog with its real routes, run by verdane-sim around this program:
// the simulated printer is an emulated USB device, found as on real hardware.
// Unplug and replug are signals to the simulator, our parent process.
#include "dialog/FW_Dialog.h"
#include "samba/RomMonitorServer.h"
#include "dialog/StatusTexts.h"
#include "DialogTestSupport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <fstream>
#include <unistd.h>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

constexpr std::uint32_t kSeed = 131;  // the images' byte pattern

class DialogOnSim : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.Create()); }

    void Tick() { dialog.OnTimer(dialog.m_timerId); }

    // Ticks every 50 ms until the state is reached; records the positions shown.
    bool TickUntil(std::uint8_t state, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            Tick();
            positions.push_back(dialog.m_progressCtrl->GetPos());
            if (dialog.m_state == state)
                return true;
            QApplication::processEvents();
            QThread::msleep(50);
        }
        return false;
    }

    void ChooseFile(const std::string& bytes)
    {
        const std::string path = folder.File("fw.bin");
        ASSERT_TRUE(WriteFile(path, bytes));
        files.answers.push_back(path);
        dialog.OnCmdMsg(IDC_CHOOSE_FILE);
    }

    void Signal(int sig) { ASSERT_EQ(::kill(::getppid(), sig), 0); }

    // Reads back the start of the simulated flash over our own server.
    std::string FlashContent(const std::string& port, std::size_t length)
    {
        auto server = CreateRomMonitorServer();
        std::int32_t handle = 0;
        server->OpenPath(port, &handle);
        std::string bytes;
        for (std::size_t offset = 0; handle != 0 && offset < length; offset += 4) {
            std::int32_t word = 0, error = 0;
            server->SbReadWord(handle, &word, std::int32_t(0x00400000 + offset), &error);
            if (error != 0)
                break;
            for (int i = 0; i < 4 && bytes.size() < length; ++i)
                bytes.push_back(char((std::uint32_t(word) >> (8 * i)) & 0xFF));
        }
        server->SbClose(handle);
        return bytes;
    }

    // GPNVM bit 1 from the flash controller (Get GPNVM Bit, FRR); -1 when unread.
    int BootBit(const std::string& port)
    {
        auto server = CreateRomMonitorServer();
        std::int32_t handle = 0, error = 0, fsr = 0, bits = -1;
        server->OpenPath(port, &handle);
        server->SbWriteWord(handle, std::int32_t(0x5A00000D), 0x400E0A04, &error);
        for (int polls = 0; error == 0 && polls < 100 && (fsr & 1) == 0; ++polls)
            server->SbReadWord(handle, &fsr, 0x400E0A08, &error);
        if (error == 0)
            server->SbReadWord(handle, &bits, 0x400E0A0C, &error);
        server->SbClose(handle);
        return error == 0 ? int(std::uint32_t(bits) >> 1 & 1u) : -1;
    }

    TempFolder folder;
    ScopedConfigHome config;
    MessageBoxRecorder boxes;
    FileDialogStub files;
    CFW_Dialog dialog;
    std::vector<int> positions;
};

TEST_F(DialogOnSim, RomPrinterConnectUpdateUnplugReplug)
{
    ASSERT_TRUE(TickUntil(AwaitingFile));
    EXPECT_EQ(dialog.m_progressCtrl->GetText(), texts::ChooseFile());
    EXPECT_EQ(dialog.m_progressCtrl->GetTrackTextColor(), kBlue);
    EXPECT_EQ(dialog.m_samba.ChipIndex(), 4) << "the simulator runs a SAM4S4";
    const std::string port = std::string(dialog.m_samba.PortName());

    const std::string image = FirmwarePattern(150000, kSeed);
    ChooseFile(image);
    ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    ASSERT_EQ(int(dialog.m_state), int(Updating));
    ASSERT_TRUE(TickUntil(Succeeded));
    EXPECT_EQ(dialog.m_progressCtrl->GetText(), texts::Success());
    EXPECT_EQ(dialog.m_progressCtrl->GetTrackTextColor(), kRed);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1)) << "the bar only moves forward";
    EXPECT_TRUE(boxes.Calls().empty());

    // The success display holds while the printer stays connected.
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(int(dialog.m_state), int(Succeeded));
    const std::string system = port.substr(port.find("(/dev/") + 1, port.size() - port.find("(/dev/") - 2);
    EXPECT_EQ(FlashContent(system, image.size()), image);

    Signal(SIGUSR1);
    ASSERT_TRUE(TickUntil(NoPrinter));
    EXPECT_EQ(dialog.m_progressCtrl->GetText(), texts::NoPrinterFound());
    EXPECT_EQ(dialog.m_samba.PortHandle(), 0);

    // Replugged with the file still loaded and automatic update armed: the
    // printer is updated at once, without a confirmation.
    Signal(SIGUSR2);
    ASSERT_TRUE(TickUntil(Updating));
    ASSERT_TRUE(TickUntil(Succeeded));
}

// A HEX file chosen as a .bin: the update is refused before anything is
// written, with a box; the printer's flash stays erased and it boots its ROM
// monitor.
TEST_F(DialogOnSim, RomPrinterRefusesAFileThatCannotStart)
{
    ASSERT_TRUE(TickUntil(AwaitingFile));
    const std::string port = std::string(dialog.m_samba.PortName());
    const std::string system = port.substr(port.find("(/dev/") + 1, port.size() - port.find("(/dev/") - 2);
    ChooseFile(HexPattern(3000, kSeed));
    ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    EXPECT_EQ(int(dialog.m_state), int(AwaitingFile));
    EXPECT_EQ(dialog.m_progressCtrl->GetText(), texts::ChooseFile());
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, texts::NotFirmwareForPrinter());
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(int(dialog.m_state), int(AwaitingFile)) << "waits for another file";
    dialog.m_samba.ClosePort();  // our own server reads the flash and the boot bit next
    const std::string flash = FlashContent(system, 4096);
    ASSERT_EQ(flash.size(), 4096u);
    EXPECT_EQ(flash.find_first_not_of('\xFF'), std::string::npos) << "nothing written: the flash is still erased";
    EXPECT_EQ(BootBit(system), 0u) << "the ROM monitor still starts";
}

TEST_F(DialogOnSim, UnknownChipIsADeviceErrorWithThePortLeftOpen)
{
    ASSERT_TRUE(TickUntil(DeviceError));
    EXPECT_EQ(dialog.m_progressCtrl->GetText(), texts::WrongDevice());
    EXPECT_EQ(dialog.m_progressCtrl->GetTrackTextColor(), kRed);
    EXPECT_NE(dialog.m_samba.PortHandle(), 0);
    Signal(SIGUSR1);
    ASSERT_TRUE(TickUntil(NoPrinter));
    EXPECT_EQ(dialog.m_samba.PortHandle(), 0);
}

TEST_F(DialogOnSim, UsbPrinterUpdate)
{
    ASSERT_TRUE(TickUntil(AwaitingFile));
    EXPECT_TRUE(dialog.m_usbRoute);
    ChooseFile(Pattern(5000, kSeed));
    ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    EXPECT_EQ(files.requests.back().filters[0].description, "Hex file(*.hex)");
    EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE));
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    ASSERT_TRUE(TickUntil(Succeeded));
    EXPECT_EQ(dialog.m_progressCtrl->GetText(), texts::Success());
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(int(dialog.m_state), int(Succeeded)) << "held while the device is present";
}

}  // namespace
