// verdane-cli flash run in process on a fake ROM-monitor server and a fake
// USB layer: the exit code and the line each outcome gives, on both routes,
// the port handed back whatever the outcome, and a failure told alike by a
// single flash and by --all.
#include "cli/DeviceNames.h"
#include "cli/ExitCodes.h"
#include "cli/FlashRoutes.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr const char* kPort = "\\USBserial\\COM1";
constexpr std::uint32_t kSam3s2 = 0x28AA0760;
constexpr std::uint32_t kSam4s4 = 0x28AB09E0;
constexpr std::uint32_t kSam4s8 = 0x28AC0AE0;

// Every chip's two applet files, empty, in folder; the folder as UTF-8.
std::string EmptyApplets(const std::filesystem::path& folder)
{
    for (const AppletPaths& row : AppletPathTable)
        for (const char* file : {row.lowLevelInit, row.flash}) {
            std::filesystem::create_directories((folder / file).parent_path());
            EXPECT_TRUE(WriteFile(folder / file, ""));
        }
    const std::u8string text = folder.u8string();
    return std::string(text.begin(), text.end());
}

bool NoThread(WorkerProc, void*)
{
    return false;
}

struct FlashCase {
    const char* name;
    Route route;
    std::uint32_t chipId;  // the chip behind the ROM-monitor port
    std::uint32_t imageBytes;
    WorkerStart start;
    int exitCode;
    std::string line;  // all of stderr; DIR stands for the test's folder
};

const FlashCase kFlashCases[] = {
    {"SambaThreadStartFails", Route::Samba, kSam4s4, 1000, NoThread, kExitSoftware, "verdane-cli: start of the update thread failed: the system refused a new thread\n"},
    {"UsbThreadStartFails", Route::Usb, kSam4s4, 1000, NoThread, kExitSoftware, "verdane-cli: cannot start the transfer thread: the system refused a new thread\n"},
    {"Sam3s2ImageOneByteTooLarge", Route::Samba, kSam3s2, 128 * 1024 + 1, AfxBeginThread, kExitBadImage,
     "verdane-cli: cannot use DIR/image.bin: the image of 131073 bytes does not fit the 131072-byte flash\n"},
    {"Sam4s8ImageOneByteTooLarge", Route::Samba, kSam4s8, 512 * 1024 + 1, AfxBeginThread, kExitBadImage,
     "verdane-cli: cannot use DIR/image.bin: the image of 524289 bytes does not fit the 524288-byte flash\n"},
    // Fits, but the folder given for the applets holds none: named before the update starts.
    {"Sam4s8ImageFillsTheFlash", Route::Samba, kSam4s8, 512 * 1024, AfxBeginThread, kExitDeviceError,
     "verdane-cli: cannot use --applets DIR/no-applets: it holds no applets for the AT91SAM4S8C "
     "(tcl_lib/at91sam4s8-ek/applet-lowlevelinit-sam4s8.bin is missing)\n"},
    {"UnknownChip", Route::Samba, 0x12345678, 1000, AfxBeginThread, kExitDeviceError,
     "verdane-cli: cannot update the chip on \\USBserial\\COM1: its chip id 0x12345678 is not one of a chip this "
     "tool knows\n"},
    {"UsbTransferCompletes", Route::Usb, kSam4s4, 1000, AfxBeginThread, kExitOk, ""},
};

class FlashOnFakes : public ::testing::TestWithParam<FlashCase> {
protected:
    std::string WriteImage(std::uint32_t bytes, bool hex)
    {
        const std::string path = folder.File("image.bin");
        EXPECT_TRUE(WriteFile(path, hex ? HexPattern(bytes, 1) : FirmwarePattern(bytes, 1))) << path;
        return path;
    }

    TempFolder folder;
    std::shared_ptr<FakeSambaServer> server = std::make_shared<FakeSambaServer>();
    std::shared_ptr<FakeUsbLayer> usb = std::make_shared<FakeUsbLayer>();
    FakeSambaFactory factory{server};
};

TEST_P(FlashOnFakes, ExitCodeAndLine)
{
    const FlashCase& c = GetParam();
    server->ports = {kPort};
    server->openable[kPort] = 7;
    server->chipId = c.chipId;
    usb->paths = {FakeUsbLayer::PathFor("vid_03eb&pid_5730")};

    FlashOptions options;
    options.file = WriteImage(c.imageBytes, c.route == Route::Usb);
    options.route = c.route;
    options.quiet = true;
    // A folder without applets only where the row is about it: it is refused
    // before the thread starts. Elsewhere the files are there (the fake server
    // runs none of them).
    if (c.exitCode == kExitDeviceError)
        options.appletDir = folder.File("no-applets");
    else
        options.appletDir = EmptyApplets(folder.Path() / "applets");
    FlashSeams seams{factory.Make(), usb, c.start};

    ::testing::internal::CaptureStderr();
    const int exitCode = RunFlash(options, seams);
    std::string line = c.line;
    if (const std::size_t at = line.find("DIR"); at != std::string::npos)
        line.replace(at, 3, folder.Utf8());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(exitCode, c.exitCode);
    if (c.route == Route::Samba) {
        EXPECT_EQ(server->closedHandles, std::vector<std::int32_t>{7}) << "the port is handed back";
    } else {
        EXPECT_EQ(server->scans.load(), 0) << "--route usb leaves the ROM-monitor route alone";
        EXPECT_EQ(usb->received.size(), c.exitCode == kExitOk ? c.imageBytes : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, FlashOnFakes, ::testing::ValuesIn(kFlashCases), NameOf());

// One 64-byte write goes through; the next stays pending until the port
// status says 0x98, which the route also shows as a box.
std::shared_ptr<FakeUsbLayer> PrinterWithWriteError()
{
    auto usb = std::make_shared<FakeUsbLayer>();
    usb->paths = {FakeUsbLayer::PathFor("vid_03eb&pid_5730")};
    FakeUsbLayer::Write stalled;
    stalled.start = WriteStart::Pending;
    stalled.timeoutsBeforeSignal = -1;
    stalled.accept = 0;
    usb->script = {FakeUsbLayer::Write{}, stalled};
    usb->statuses = {std::uint8_t(0x98)};
    return usb;
}

// The same failing printer, updated alone and as a station's only printer:
// the failure reads the same, the box's words included, and exits alike.
TEST(FlashAndStation, FailingUsbUpdateReadsTheSame)
{
    TempFolder folder;
    FlashOptions options;
    options.file = folder.File("image.hex");
    ASSERT_TRUE(WriteFile(options.file, HexPattern(1000, 1)));
    options.route = Route::Usb;
    options.quiet = true;  // --all: one line per printer, not the live view
    const std::string failure = "USB transfer stopped after 64 of " + std::to_string(HexPattern(1000, 1).size()) +
                                " bytes: the printer took nothing for 14 s, port status 0x98 (the printer reports "
                                "a USB read/write error)";
    const std::string name = ListedDeviceName(FakeUsbLayer::PathFor("vid_03eb&pid_5730"));
    const struct {
        bool all;
        std::string line;
    } runs[] = {
        {false, "verdane-cli: " + failure + "\n"},
        {true, "verdane-cli: " + name + ": " + failure + "\n"},
    };
    for (const auto& run : runs) {
        options.all = run.all;
        const std::shared_ptr<FakeUsbLayer> usb = PrinterWithWriteError();
        ::testing::internal::CaptureStderr();
        const int exitCode = RunFlash(options, FlashSeams{{}, usb, AfxBeginThread});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), run.line) << (run.all ? "--all" : "alone");
        EXPECT_EQ(exitCode, kExitDeviceError) << (run.all ? "--all" : "alone");
        EXPECT_EQ(usb->received.size(), 64u) << (run.all ? "--all" : "alone");
    }
}

}  // namespace
