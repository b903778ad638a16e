// Choosing the firmware file: loading, the remembered folder, the USB
// hand-over, and every way a load can fail.
#include "DialogFixture.h"
#include "platform/Profile.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// Reads of one chosen file fail, as on a failing disk: the system's read is
// wrapped for this test program, and passes everything else through.
static std::string g_failReadsOf;

// Replaces read for the whole test program: while g_failReadsOf is set, each call looks up its
// descriptor's path through /proc/self/fd and fails with EIO when that path matches; every other
// call goes on to the next read in symbol lookup order.
extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    using ReadFn = ssize_t (*)(int, void*, size_t);
    // Looked up once, on the first call, as a function-local static.
    static ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
    if (!g_failReadsOf.empty()) {
        char link[4096];
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // readlink does not add a terminator, so one byte is kept spare and the returned length
        // builds the string; a failed lookup (n <= 0) lets the read through.
        ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
        // The match is byte for byte against the link text the kernel reports.
        if (n > 0 && std::string(link, std::size_t(n)) == g_failReadsOf) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, buffer, count);
}

namespace {

class FileSelection : public DialogFixture {
public:
    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir folder;

    std::string MakeFile(const char* name, const std::string& content)
    {
        std::string path = folder.filePath(QString::fromUtf8(name)).toStdString();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before it is chosen.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Queues the file dialog's answer, then sends the same command a click on the button sends.
    void Choose(const std::string& path)
    {
        files.answers.push_back(path);
        dialog.OnCmdMsg(IDC_CHOOSE_FILE);
    }

    std::string Loaded() const
    {
        const auto& s = dialog.m_samba;
        return s.Firmware() ? std::string(reinterpret_cast<const char*>(s.Firmware()), s.FirmwareLength())
                            : std::string("<none>");
    }

    std::string RememberedFolder()
    {
        return GetPrivateProfileString("Firmware Directory", "Path", "<none>", 260, ApplicationProfilePath());
    }

    // The remembered folder is stored with a trailing slash.
    std::string FolderWithSlash() const { return folder.path().toStdString() + "/"; }
};

TEST_F(FileSelection, LoadInAwaitingFileMovesToConfirm)
{
    PlugRomPrinter();
    Tick();
    ASSERT_EQ(int(dialog.m_state), int(AwaitingFile));
    // Armed beforehand so the test can show that a successful load clears it.
    dialog.m_autoUpdate = true;
    Choose(MakeFile("printer.bin", "firmware"));
    EXPECT_EQ(Loaded(), "firmware");
    ExpectStatus(AwaitingConfirm, texts::Confirm(), kBlue);
    EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_FILE_NAME), "printer.bin");
    EXPECT_FALSE(dialog.m_autoUpdate);
    // The folder of the loaded file is written to the profile only after a successful load.
    EXPECT_EQ(RememberedFolder(), FolderWithSlash());
}

TEST_F(FileSelection, RequestShowsTheFilterOfTheRouteAndTheStartFolder)
{
    Choose("");
    ASSERT_EQ(files.requests.size(), 1u);
    const OpenFileRequest& rom = files.requests[0];
    EXPECT_EQ(rom.owner, dialog.GetSafeHwnd());
    ASSERT_EQ(rom.filters.size(), 2u);
    EXPECT_EQ(rom.filters[0].description, "Binary file(*.bin)");
    EXPECT_EQ(rom.filters[0].pattern, "*.bin");
    EXPECT_EQ(rom.filters[1].description, "All Files(*.*)");
    EXPECT_EQ(rom.filters[1].pattern, "*.*");
    EXPECT_EQ(rom.filterIndex, 0);
    // With nothing remembered, the dialog starts in the process's current directory.
    EXPECT_EQ(rom.initialDir, QDir::currentPath().toStdString()) << "no remembered folder yet";

    Choose(MakeFile("a.bin", "x"));
    // Switching to a USB device changes the filter offered from binary to hex files.
    PlugUsbDevice();
    Tick();
    Choose("");
    const OpenFileRequest& usbRequest = files.requests.back();
    EXPECT_EQ(usbRequest.filters[0].description, "Hex file(*.hex)");
    EXPECT_EQ(usbRequest.filters[0].pattern, "*.hex");
    EXPECT_EQ(usbRequest.initialDir, FolderWithSlash()) << "the folder of the last load";
}

TEST_F(FileSelection, CancelChangesNothing)
{
    PlugRomPrinter();
    Tick();
    Choose(MakeFile("one.bin", "first"));
    // Overwritten after the first load, so the check below proves that the cancel wrote nothing.
    WritePrivateProfileString("Firmware Directory", "Path", "/elsewhere/", ApplicationProfilePath());
    dialog.m_autoUpdate = true;
    Choose("");
    EXPECT_EQ(Loaded(), "first");
    EXPECT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    EXPECT_TRUE(dialog.m_autoUpdate);
    EXPECT_EQ(RememberedFolder(), "/elsewhere/");
    // Cancelling shows no message box.
    EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(FileSelection, EmptyFileAndAnyExtensionLoad)
{
    PlugRomPrinter();
    Tick();
    Choose(MakeFile("empty.dat", ""));
    EXPECT_EQ(Loaded(), "");
    // An empty file still gives a non-null block of length 0; the ".dat" name also shows that the
    // extension is not checked.
    EXPECT_NE(dialog.m_samba.Firmware(), nullptr);
    EXPECT_EQ(dialog.m_samba.FirmwareLength(), 0u);
    EXPECT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_FILE_NAME), "empty.dat");
}

TEST_F(FileSelection, LoadOutsideAwaitingFileKeepsTheState)
{
    // No printer is plugged, so the state is NoPrinter when the file is chosen.
    Tick();
    Choose(MakeFile("a.bin", "abc"));
    ExpectStatus(NoPrinter, texts::NoPrinterFound(), kRed);
    // The block is loaded even without a printer, so auto-update becomes available.
    EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE));
    // The next printer found goes straight to confirmation.
    PlugRomPrinter();
    Tick();
    EXPECT_EQ(int(dialog.m_state), int(AwaitingConfirm));
}

// Failures that leave the earlier block loaded and everything else as it was.
struct KeptCase {
    // Used to name each instantiated test.
    const char* name;
    // Builds the path to choose in the fixture's folder, or returns an empty string when the path
    // could not be prepared.
    std::function<std::string(FileSelection&)> target;
};

class FailureKeepsBlock : public FileSelection, public ::testing::WithParamInterface<KeptCase> {};

// Each case is a path the loader must refuse: one that does not exist, a directory, a FIFO, and a
// file longer than 4 GiB.
const KeptCase kKeptCases[] = {
    {"Missing", [](FileSelection& f) { return f.folder.filePath("missing.bin").toStdString(); }},
    {"Folder", [](FileSelection& f) { return f.folder.path().toStdString(); }},
    {"Fifo",
     [](FileSelection& f) {
         std::string path = f.folder.filePath("pipe").toStdString();
         ::mkfifo(path.c_str(), 0600);
         return path;
     }},
    {"FourGiB",
     [](FileSelection& f) {
         // Sparse: 4 GiB and one byte, of which almost nothing is on disk.
         std::string path = f.folder.filePath("huge.bin").toStdString();
         int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
         if (fd >= 0) {
             // (1 << 32) + 1 is 4294967297 bytes. Clearing the path on failure makes the ASSERT in
             // the test stop it, rather than quietly testing a missing file.
             if (::ftruncate(fd, (off_t(1) << 32) + 1) != 0)
                 path.clear();
             ::close(fd);
         }
         return path;
     }},
};

TEST_P(FailureKeepsBlock, ShowsTheErrorBoxAndKeepsTheEarlierBlock)
{
    PlugRomPrinter();
    Tick();
    Choose(MakeFile("good.bin", "good"));
    // Armed so the test can show that a failed load leaves it set.
    dialog.m_autoUpdate = true;
    const std::string target = GetParam().target(*this);
    ASSERT_FALSE(target.empty());
    // Written after the good load, so the last check proves the failed load left the profile
    // alone.
    WritePrivateProfileString("Firmware Directory", "Path", "/before/", ApplicationProfilePath());
    Choose(target);
    // Exactly one box, with the Error caption, the information icon and some non-empty text.
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].caption, std::optional<std::string>("Error"));
    EXPECT_EQ(boxes.Calls()[0].style, unsigned(MB_ICONINFORMATION));
    EXPECT_FALSE(boxes.Calls()[0].text.empty());
    EXPECT_EQ(Loaded(), "good");
    EXPECT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_FILE_NAME), "good.bin");
    EXPECT_TRUE(dialog.m_autoUpdate);
    EXPECT_EQ(RememberedFolder(), "/before/") << "a failed load never changes the remembered folder";
}

// Each KeptCase runs as its own test of the suite.
INSTANTIATE_TEST_SUITE_P(FileSelection, FailureKeepsBlock, ::testing::ValuesIn(kKeptCases), NameOf());

TEST_F(FileSelection, FileHeldOpenForWritingLoads)
{
    const std::string path = MakeFile("busy.bin", "");
    // A second descriptor keeps the file open for appending while the dialog loads it.
    int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    // The writer is closed only after the load, so the three bytes must be read while another
    // process-level writer still holds the file.
    Choose(path);
    ::close(writer);
    EXPECT_EQ(Loaded(), "abc");
}

TEST_F(FileSelection, UnreadableFileAfterOpenLeavesNoBlockAndAsksForAFileAgain)
{
    PlugRomPrinter();
    Tick();
    Choose(MakeFile("good.bin", "good"));
    ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    const std::string unreadable = MakeFile("bad.bin", "unreadable");
    // Set only around Choose, so reads elsewhere in the test are left alone.
    g_failReadsOf = unreadable;
    Choose(unreadable);
    g_failReadsOf.clear();
    ASSERT_EQ(boxes.Calls().size(), 1u);
    // The box shows the system's Chinese text for EIO, or the fixed fallback when the system has
    // none.
    EXPECT_EQ(boxes.Calls()[0].text, SystemErrorTextZh(EIO).value_or("程序出现未知错误！"));
    // Unlike the FailureKeepsBlock cases, a read that fails after the open drops the earlier block
    // too.
    EXPECT_EQ(dialog.m_samba.Firmware(), nullptr);
    ExpectStatus(AwaitingFile, texts::ChooseFile(), kBlue);
    // With no block, the auto-update button is disabled, and the command sent below is ignored as
    // well.
    EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE)) << "no update can start without a block";
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    EXPECT_EQ(int(dialog.m_state), int(AwaitingFile));
}

TEST_F(FileSelection, UsbHandOverFollowsTheNewBlock)
{
    PlugUsbDevice();
    Tick();
    ASSERT_EQ(int(dialog.m_state), int(AwaitingFile));
    Choose(MakeFile("one.hex", "first"));
    ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    // With a USB device present, the pointer handed to the USB path is the very block the updater
    // holds.
    EXPECT_EQ(dialog.m_usbFirmware, dialog.m_samba.Firmware());
    Tick();
    // A second file in confirmation: the next update sends the second file.
    Choose(MakeFile("two.hex", "second!"));
    EXPECT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    EXPECT_EQ(dialog.m_usbFirmware, dialog.m_samba.Firmware());
    // "second!" is 7 bytes, so the handed-over length follows the new file too.
    EXPECT_EQ(dialog.m_usbFirmwareLength, 7u);
    Tick();
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    // The update runs on a worker, so the device's received bytes are read only after it finishes.
    WaitForWorker();
    EXPECT_EQ(std::string(usb->received.begin(), usb->received.end()), "second!");
}

TEST_F(FileSelection, FileLoadedWithoutUsbDeviceIsNotHandedOverLater)
{
    Tick();
    Choose(MakeFile("one.hex", "first"));
    PlugUsbDevice();
    Tick();
    // A block loaded before any USB device appeared is not handed over later; the dialog asks for
    // a file again.
    ExpectStatus(AwaitingFile, texts::ChooseFile(), kBlue);
    EXPECT_EQ(dialog.m_usbFirmware, nullptr);
}

TEST_F(FileSelection, RefusedWhileAnUpdateRuns)
{
    PlugRomPrinter();
    Tick();
    Choose(MakeFile("a.bin", "a"));
    PretendUpdating();
    // Forces the updater's published state to Updating, so the load is refused as if an update
    // were running.
    SambaUpdaterTestAccess::Publish(dialog.m_samba, Updating, 0);
    const std::uint8_t* block = dialog.m_samba.Firmware();
    Choose(MakeFile("b.bin", "b"));
    EXPECT_EQ(dialog.m_samba.Firmware(), block);
    EXPECT_EQ(Loaded(), "a");
    // Moves the updater out of Updating before the test ends.
    SambaUpdaterTestAccess::Publish(dialog.m_samba, DeviceError, 0);
}

TEST_F(FileSelection, UpdateStartedWhileTheFileDialogIsOpenKeepsItsBlock)
{
    Tick();
    // 0x200 is 512 bytes.
    const std::string first = FirmwarePattern(0x200, 1);
    Choose(MakeFile("a.bin", first));
    // No printer is present, so the command only arms the update.
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);  // armed: no printer yet
    const std::uint8_t* block = dialog.m_samba.Firmware();
    // Runs while the file dialog is open, so the update starts between the request and the answer.
    files.whileOpen = [&] {
        PlugRomPrinter();
        Tick();  // the armed update starts while the user is still choosing
        EXPECT_EQ(int(dialog.m_state), int(Updating));
    };
    Choose(MakeFile("b.bin", FirmwarePattern(0x200, 2)));
    // After the dialog returns, the new file must be refused, because the worker is now using the
    // block.
    EXPECT_EQ(dialog.m_samba.Firmware(), block) << "the worker's block is neither freed nor replaced";
    EXPECT_EQ(Loaded(), first);
}

TEST(ShowSystemError, ShowsTheSystemsChineseText)
{
    MessageBoxRecorder boxes;
    const std::optional<std::string> zh = SystemErrorTextZh(EFBIG);
    // The test is skipped, not failed, when the system has no Chinese message catalogue.
    if (!zh)
        GTEST_SKIP() << "this system has no Chinese (PRC) messages; scripts/bootstrap.sh makes them";
    // A '?' in the text would mean characters were lost while converting from the message's
    // character set.
    EXPECT_EQ(zh->find('?'), std::string::npos) << "decoded in the right character set: " << *zh;
    // The text must differ from the C library's default text, so it really comes from the Chinese
    // catalogue.
    EXPECT_NE(*zh, std::string(std::strerror(EFBIG)));
    EXPECT_TRUE(ShowSystemError(EFBIG));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, *zh);
    EXPECT_EQ(boxes.Calls()[0].caption, std::optional<std::string>("Error"));
    EXPECT_EQ(boxes.Calls()[0].style, unsigned(MB_ICONINFORMATION));
}

TEST(ShowSystemError, FallsBackWithoutTheSystemsText)
{
    // The recorder captures each box, so both fallbacks below can be checked in order.
    MessageBoxRecorder boxes;
    // A code the system does not know.
    ShowSystemError(987654);
    // A system without Chinese messages: no locales where glibc looks for them.
    QTemporaryDir noLocales;
    // putenv with our own buffer: setenv's copy would stay behind as a leak.
    static char locpath[1024];
    // putenv keeps the pointer rather than copying, so the buffer is static and outlives the call.
    std::snprintf(locpath, sizeof locpath, "LOCPATH=%s", noLocales.path().toLocal8Bit().constData());
    putenv(locpath);
    ShowSystemError(ENOENT);
    // Removed before noLocales is deleted at the end of the test, so later lookups use the normal
    // locale path.
    unsetenv("LOCPATH");
    // Both the unknown code and the missing catalogue fall back to the same fixed text.
    ASSERT_EQ(boxes.Calls().size(), 2u);
    EXPECT_EQ(boxes.Calls()[0].text, "程序出现未知错误！");
    EXPECT_EQ(boxes.Calls()[1].text, "程序出现未知错误！");
}

}  // namespace
