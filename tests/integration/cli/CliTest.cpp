// verdane-cli end to end against the simulated printer on both routes: the
// exit-code table, the failure lines, and output without a terminal.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {


const std::string kBin = VERDANE_BIN_DIR;
constexpr std::uint32_t kSeed = 12345;  // the images' byte pattern

ChildRun Execute(const Args& args)
{
    ChildOptions options;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.noInput = true;
    return RunChild(args, options, std::chrono::minutes(2));
}

class Cli : public ::testing::Test {
protected:
    TempFolder dir;
    std::string image, hexImage;

    void SetUp() override
    {
        image = Write("image.bin", FirmwarePattern(200000, kSeed));
        hexImage = Write("image.hex", HexPattern(200000, kSeed));
    }

    std::string Write(const char* name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
        return path;
    }
    std::string Dump() const { return dir.File("dump"); }

    // verdane-sim SIM_ARGS -- verdane-cli CLI_ARGS
    ChildRun UnderSim(const Args& simArgs, const Args& cliArgs)
    {
        return Execute(Args{kBin + "/verdane-sim"} + simArgs + Args{"--", kBin + "/verdane-cli"} + cliArgs);
    }
};

TEST_F(Cli, SambaRouteWritesTheImageAndSetsTheBootBit)
{
    ChildRun run = UnderSim({"--chip", "sam4s4", "--dump", Dump()}, {"flash", image});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(Dump() + "/flash.bin").substr(0, 200000), FirmwarePattern(200000, kSeed));
    const std::string state = ReadFile(Dump() + "/state.json");
    EXPECT_NE(state.find("\"gpnvm\": [false, true]"), std::string::npos) << state;
    EXPECT_EQ(state.find("true, false, true"), std::string::npos) << "the regions written are locked again";
    EXPECT_NE(run.out.find("AT91SAM4S4C"), std::string::npos);
}

// A program copied without its applets is at fault, not the printer: the
// line names the file, every folder searched and --applets; nothing reaches
// the printer's flash.
TEST_F(Cli, AppletsMissingBesideTheProgramAreNamedWithTheFoldersSearched)
{
    if (std::filesystem::exists(VERDANE_INSTALLED_APPLET_DIR "/tcl_lib"))
        GTEST_SKIP() << "installed applets in " VERDANE_INSTALLED_APPLET_DIR " would be found";
    const std::filesystem::path bin = dir.Path() / "copy" / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(kBin + "/verdane-cli", bin / "verdane-cli");
    ChildRun run = Execute({kBin + "/verdane-sim", "--chip", "sam4s4", "--dump", Dump(), "--", (bin / "verdane-cli").string(),
                            "flash", image});
    EXPECT_EQ(run.exitCode, 74) << run.err;
    EXPECT_EQ(run.err.rfind("verdane-cli: cannot find the applets for the AT91SAM4S4C: "
                            "tcl_lib/at91sam4s4-ek/applet-lowlevelinit-sam4s4.bin is missing; looked in " +
                                bin.string() + ", " + (dir.Path() / "copy/share/verdane").string() + ", " +
                                VERDANE_INSTALLED_APPLET_DIR " (--applets DIR names a folder holding tcl_lib/)\n",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_EQ(ReadFile(Dump() + "/flash.bin").find_first_not_of('\xFF'), std::string::npos) << "nothing written";
}

TEST_F(Cli, UsbRouteSendsTheFileUnchanged)
{
    ChildRun run = UnderSim({"--usb", "--dump", Dump()}, {"flash", hexImage});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(Dump() + "/received.bin"), HexPattern(200000, kSeed));
}

TEST_F(Cli, ListNamesThePrinterOnEachRoute)
{
    // By the system's names, which --port and --device take; the route's
    // Windows-style names stay inside.
    // Each unit by its own identity: the chip's unique identifier, and
    // where the printer sits on the USB (the simulator's first port is 1-3).
    ChildRun samba = UnderSim({"--chip", "sam3s2", "--unique-id", "00112233445566778899aabbccddeeff"}, {"list"});
    EXPECT_EQ(samba.exitCode, 0);
    EXPECT_EQ(samba.out, "samba  /dev/ttyACM0  AT91SAM3S2C  id 00112233445566778899aabbccddeeff  at usb 1-3\n");
    ChildRun usb = UnderSim({"--usb"}, {"list"});
    EXPECT_EQ(usb.exitCode, 0);
    EXPECT_TRUE(std::regex_match(usb.out, std::regex("usb    VRD5730-0001  update device  at usb \\d+-\\d+(\\.\\d+)*\n")))
        << usb.out;
    EXPECT_EQ(usb.out.find("(in use"), std::string::npos) << usb.out;
}

TEST_F(Cli, ListShowsAPrinterThatIsInUse)
{
    ChildRun usb = UnderSim({"--usb", "--busy"}, {"list"});
    EXPECT_EQ(usb.exitCode, 0);
    EXPECT_NE(usb.out.find("update device  (in use by another program)"), std::string::npos) << usb.out;
}

TEST_F(Cli, DeviceChoosesOneOfSeveralUpdateDevices)
{
    // By its whole path, or by the name list prints.
    for (const std::string& second :
         {FakeUsbLayer::PathFor("vid_03eb&pid_5730", "VRD5730-0001-2"), std::string("VRD5730-0001-2")}) {
        ChildRun chosen =
            UnderSim({"--usb", "--printers", "3", "--dump", Dump()}, {"flash", hexImage, "--device", second});
        ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
        EXPECT_TRUE(ReadFile(Dump() + "/printer-2/received.bin") == HexPattern(200000, kSeed)) << second;
        EXPECT_EQ(ReadFile(Dump() + "/printer-1/received.bin").size() + ReadFile(Dump() + "/printer-3/received.bin").size(),
                  0u);
    }

    // Without it the first one found takes the file, and only that one.
    ChildRun first = UnderSim({"--usb", "--printers", "3", "--dump", Dump()}, {"flash", hexImage, "--quiet"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    int whole = 0;
    for (const char* name : {"/printer-1/received.bin", "/printer-2/received.bin", "/printer-3/received.bin"}) {
        const std::string got = ReadFile(Dump() + name);
        whole += got == HexPattern(200000, kSeed);
        EXPECT_TRUE(got.empty() || got == HexPattern(200000, kSeed)) << name;
    }
    EXPECT_EQ(whole, 1);
}

TEST_F(Cli, PortTakesTheSystemsNamesForIt)
{
    for (const char* name : {"/dev/ttyACM0", "ttyACM0", "\\USBserial\\COM1 (/dev/ttyACM0)"}) {
        ChildRun run = UnderSim({"--chip", "sam4s4", "--dump", Dump()}, {"flash", image, "--port", name});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_TRUE(ReadFile(Dump() + "/flash.bin").substr(0, 200000) == FirmwarePattern(200000, kSeed)) << name;
    }
}

TEST_F(Cli, OutputWithoutATerminalIsPercentageLines)
{
    // The stand-in applets, for their short writes: many percentage lines.
    ChildRun run = UnderSim({"--chip", "sam4s8", "--write-limit", "4096"},
                           {"flash", image, "--applets", VERDANE_SIM_APPLET_DIR});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no bar redrawing into a pipe";
    EXPECT_NE(run.out.find("\n100%\nverify "), std::string::npos) << "the read-back is a phase of its own";
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nverify 100%\nwrote 200000 bytes in [0-9]+\\.[0-9] s "
                                                      "\\(verified\\)\n$")))
        << run.out;
    ChildRun quiet = UnderSim({"--chip", "sam4s8"}, {"flash", image, "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
}

// A HEX file of a gigabyte that goes wrong on its second line is refused at
// that line, for one printer and for a station, without being read whole:
// no process of the runs comes near the file's size.
TEST_F(Cli, HugeHexFileIsRefusedAtItsBadLineWithoutBeingReadWhole)
{
    constexpr long kBoundKiB = 512 * 1024;
    rusage before{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &before), 0);
    if (before.ru_maxrss >= kBoundKiB)
        GTEST_SKIP() << "an earlier child of this process already held " << before.ru_maxrss << " KiB";
    const std::string huge = Write("huge.hex", ":10000000000102030405060708090A0B0C0D0E0F78\nnot a record\n");
    std::filesystem::resize_file(huge, 1ull << 30);
    for (const Args& extra : {Args{}, Args{"--all"}}) {
        ChildRun run = UnderSim({"--usb", "--dump", Dump()}, Args{"flash", huge} + extra);
        EXPECT_EQ(run.exitCode, 65) << run.err;
        EXPECT_NE(run.err.find("not a valid Intel HEX file, which the USB route needs: line 2: does not start "
                               "with ':'"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFile(Dump() + "/received.bin"), "") << "nothing is sent";
    }
    rusage after{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &after), 0);
    EXPECT_LT(after.ru_maxrss, kBoundKiB) << "KiB held by one process of the runs";
}

// Twenty times: the printer is pulled and plugged in again under the same
// simulator, and the command line lists it each time it is there and not
// while it is gone.
TEST_F(Cli, ListFollowsTwentyUnplugReplugCycles)
{
    const std::string cli = kBin + "/verdane-cli";
    const std::string script = "for i in $(seq 20); do\n"
                               "  " + cli + " list | grep -c ttyACM || echo missing\n"
                               "  kill -USR1 $PPID; sleep 0.2\n"
                               "  " + cli + " list >/dev/null 2>&1 && echo still-listed\n"
                               "  kill -USR2 $PPID; sleep 0.2\n"
                               "done\n";
    ChildRun run = Execute({kBin + "/verdane-sim", "--chip", "sam4s4", "--", "sh", "-c", script});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "1\n";
    EXPECT_EQ(run.out, expected) << run.err;
}

// A printer pulled during the update hangs up the port at once: the failure
// is the port's, not a wait for an answer that never comes.
TEST_F(Cli, UnplugMidUpdateFailsAsAHangUp)
{
    const std::string script =
        kBin + "/verdane-cli flash " + image + " & pid=$!; sleep 1; kill -USR1 $PPID; wait $pid; echo exit=$?";
    ChildRun run = Execute({kBin + "/verdane-sim", "--chip", "sam4s4", "--timing", "--", "sh", "-c", script});
    EXPECT_NE(run.out.find("exit=74"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("the port failed or was unplugged"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no answer"), std::string::npos) << run.err;
}

constexpr std::size_t kNoFile = SIZE_MAX;
constexpr std::size_t kFolder = SIZE_MAX - 1;     // FILE names a folder
constexpr std::size_t kDevice = SIZE_MAX - 2;     // FILE names /dev/zero
constexpr std::size_t kOver4GiB = SIZE_MAX - 3;   // a sparse file of 5 GiB
constexpr std::size_t kGivenText = SIZE_MAX - 4;  // the row's text as the file
const std::string kPath6006 = FakeUsbLayer::PathFor("vid_03eb&pid_6006", "1-2");
const std::string kPathAbsent = FakeUsbLayer::PathFor("vid_03eb&pid_5730", "NONE");

struct ExitCase {
    const char* name;
    Args simArgs;  // empty: no simulated printer at all
    Args cliExtra;
    std::size_t imageBytes;  // kNoFile: no file at all
    int exitCode;
    const char* errLine;  // a piece of the stderr line
    std::string text = {};  // kGivenText: the file's content
};

class CliExit : public Cli, public ::testing::WithParamInterface<ExitCase> {
protected:
    // The row's FILE: on the USB route a HEX file, elsewhere one that looks
    // like firmware, unless the row is about the file itself.
    std::string FileFor(const ExitCase& c)
    {
        const bool usb = std::find(c.simArgs.begin(), c.simArgs.end(), "--usb") != c.simArgs.end();
        switch (c.imageBytes) {
        case kNoFile: return dir.File("missing.bin");
        case kFolder: return dir.File("");
        case kDevice: return "/dev/zero";
        case kGivenText: return Write("image", c.text);
        case kOver4GiB: {
            const std::string path = Write("huge.bin", "");
            std::filesystem::resize_file(path, 5ull << 30);
            return path;
        }
        default:
            return Write("image", usb ? HexPattern(c.imageBytes, kSeed) : FirmwarePattern(c.imageBytes, kSeed));
        }
    }
};

const ExitCase kExitCases[] = {
    {"NoPrinterWithinWait", {}, {"--wait", "0.5"}, 1000, 69,
     "verdane-cli: no printer found: none in update mode on either route within 0.5 s\n"},
    {"MissingFile", {"--chip", "sam4s4"}, {}, kNoFile, 66, "cannot use"},
    {"EmptyFile", {"--chip", "sam4s4"}, {}, 0, 66, "the file is empty"},
    {"FileIsAFolder", {"--chip", "sam4s4"}, {}, kFolder, 66, ": it is a folder, not a firmware file\n"},
    {"FileIsADevice", {"--chip", "sam4s4"}, {}, kDevice, 66, "cannot use /dev/zero: it is not a regular file"},
    {"FileOver4GiB", {"--chip", "sam4s4"}, {}, kOver4GiB, 66,
     ": it is 5368709120 bytes, too big: a firmware image is less than 4 GiB\n"},
    // Files that are no image for the route are refused before anything is written.
    {"HexFileOnTheRomMonitorRoute", {"--chip", "sam4s4", "--unplug-after", "2"}, {}, kGivenText, 65,
     "no firmware image for the AT91SAM4S4C: its initial stack pointer 0x3030313A is not in the AT91SAM4S4C's "
     "SRAM (0x20000000 to 0x20010000); it looks like an Intel HEX file, which goes to the USB route (--force "
     "writes it anyway)\n",
     ":1000000001020304050607080910111213141516C8\n:00000001FF\n"},
    {"ResetVectorOutsideTheImage", {"--chip", "sam4s4", "--unplug-after", "2"}, {}, kGivenText, 65,
     "its reset vector 0x00500001 is not an odd address inside the image (0x00400000 to 0x00400010)",
     std::string("\x00\x10\x00\x20\x01\x00\x50\x00", 8) + std::string(8, '\xFF')},
    // A text that is no HEX file is not called one.
    {"ShortTextOnTheRomMonitorRoute", {"--chip", "sam4s4", "--unplug-after", "2"}, {}, kGivenText, 65,
     ": no firmware image for the AT91SAM4S4C: it is 6 bytes, too short to hold a vector table (--force writes it "
     "anyway)\n",
     "hello\n"},
    {"EvenResetVector", {"--chip", "sam4s4", "--unplug-after", "2"}, {}, kGivenText, 65,
     "its reset vector 0x00400008 is not an odd address",
     std::string("\x00\x10\x00\x20\x08\x00\x40\x00", 8) + std::string(8, '\xFF')},
    // Written when forced, but never made the boot image: the printer must still
    // reach its ROM monitor.
    {"ForcedOntoTheRomMonitorRoute", {"--chip", "sam4s4"}, {"--force"}, kGivenText, 0,
     "verdane-cli: boot-from-flash bit left clear: the image cannot start on the AT91SAM4S4C, so the printer "
     "stays in its ROM monitor\n",
     ":00000001FF\n"},
    {"BinaryOnTheUsbRoute", {"--usb", "--unplug-after", "0"}, {}, kGivenText, 65,
     "not a valid Intel HEX file, which the USB route needs: line 1: does not start with ':' (--force sends it "
     "anyway)\n",
     std::string("\x00\x10\x00\x20\x01\x01\x40\x00", 8) + std::string(1000, '\x5A')},
    {"HexChecksumWrongOnLine3", {"--usb", "--unplug-after", "0"}, {}, kGivenText, 65,
     "line 3: its checksum is wrong",
     ":10000000000102030405060708090A0B0C0D0E0F78\n:10001000101112131415161718191A1B1C1D1E1F68\n"
     ":10002000202122232425262728292A2B2C2D2E2F57\n:00000001FF\n"},
    {"HexWithoutEndRecord", {"--usb", "--unplug-after", "0"}, {}, kGivenText, 65,
     "after line 1: the file ends without an end-of-file record",
     ":10000000000102030405060708090A0B0C0D0E0F78\n"},
    {"HexRecordTooShort", {"--usb", "--unplug-after", "0"}, {}, kGivenText, 65,
     "line 1: its length does not match its byte count", ":10000000000102FF\n:00000001FF\n"},
    {"ForcedOntoTheUsbRoute", {"--usb"}, {"--force"}, 1000, 0, ""},
    {"ImageLargerThanFlash", {"--chip", "sam4s2"}, {}, 131073, 65,
     "image of 131073 bytes does not fit the 131072-byte flash"},
    {"ImageExactlyTheFlash", {"--chip", "sam4s2"}, {}, 131072, 0, ""},
    // Refused from its size once the chip is known: the monitor, which goes
    // away after the two commands that identify the chip, is sent nothing more.
    {"ImageLargerThanFlashRefusedBeforeAnyApplet", {"--chip", "sam4s4", "--unplug-after", "2"}, {}, 300000, 65,
     "image of 300000 bytes does not fit the 262144-byte flash"},
    {"UnlockRefused", {"--chip", "sam4s4", "--old-firmware", "--stuck-lock", "3"}, {}, 200000, 74,
     "unlock of region 3 failed: applet status 5"},
    {"PageThatDoesNotProgram", {"--chip", "sam4s4", "--stuck-page", "100"}, {}, 200000, 74,
     "failed: applet status 2"},
    {"UnplugDuringUpdate", {"--chip", "sam4s4", "--unplug-after", "40"}, {}, 200000, 74, "failed"},
    // The watchdog's one write was used before our low-level init ran.
    {"WatchdogStaysOn", {"--chip", "sam4s4", "--watchdog-on"}, {}, 1000, 74,
     "load of applet applet-lowlevelinit-sam4s4.bin failed: applet status 9 (the watchdog is still running"},
    {"SilentDuringUpdate", {"--chip", "sam4s4", "--silent-from", "30"}, {}, 200000, 74, "no answer from"},
    {"UnknownChip", {"--chip", "sam4s4", "--cidr", "0x12345678"}, {}, 1000, 74,
     "cannot update the chip on /dev/ttyACM0: its chip id 0x12345678 is not one of a chip this tool knows\n"},
    {"AppletFolderWithoutApplets", {"--chip", "sam4s4"}, {"--applets", "/"}, 1000, 74,
     "cannot use --applets /: it holds no applets for the AT91SAM4S4C "
     "(tcl_lib/at91sam4s4-ek/applet-lowlevelinit-sam4s4.bin is missing)\n"},
    {"ChipIdUnreadable", {"--chip", "sam4s4", "--silent-from", "2"}, {}, 1000, 74,
     "reading the chip id on /dev/ttyACM0 failed: the device did not answer in time"},
    // The wrong bit and the sector-filling applet are the stand-in applets' own.
    {"WrongBitCaughtByReadBack", {"--chip", "sam4s4", "--flip-bit", "150000"}, {"--applets", VERDANE_SIM_APPLET_DIR},
     200000, 74,
     "verify at offset 150000 failed: the flash holds"},
    {"WrongBitUnseenWithoutReadBack", {"--chip", "sam4s4", "--flip-bit", "150000"}, {"--no-verify", "--applets", VERDANE_SIM_APPLET_DIR}, 200000, 0, ""},
    {"SectorFillingApplet", {"--chip", "sam4s4", "--applet-sector", "8192"}, {"--applets", VERDANE_SIM_APPLET_DIR},
     200000, 0, ""},
    {"UsbUnplugDuringTransfer", {"--usb", "--unplug-after", "1000"}, {}, 200000, 74,
     "USB transfer stopped after 1000 of 200000 bytes: the printer was unplugged\n"},
    {"UsbPrinterTakesNothing", {"--usb", "--accept", "0"}, {}, 200000, 74,
     "USB transfer stopped after 0 of 200000 bytes: the printer accepted nothing 1000 times in a row\n"},
    {"UsbWritesRefused", {"--usb", "--fail-submits", "3"}, {}, 200000, 74,
     "USB transfer stopped after 0 of 200000 bytes: the printer refused 3 writes in a row\n"},
    // The message box the dialog shows becomes part of the one line (about 15 s: the 7th 2-second wait).
    {"UsbStalledWithErrorStatus", {"--usb", "--stall-after", "1000", "--status", "0x98"}, {}, 200000, 74,
     "USB transfer stopped after 1000 of 200000 bytes: the printer took nothing for 14 s, port status 0x98 "
     "(the printer reports a USB read/write error)\n"},
    {"SambaRouteOnlyIgnoresUsbPrinter", {"--usb"}, {"--route", "samba"}, 1000, 69, "no printer"},
    {"UsbPrinterInUse", {"--usb", "--busy"}, {}, 1000, 75,
     "cannot open update device VRD5730-0001: in use by another program\n"},
    {"UsbPrinterInUseWithinWait", {"--usb", "--busy"}, {"--wait", "0.5"}, 1000, 75, ": in use by another program\n"},
    {"BadRoute", {}, {"--route", "serial"}, 1000, 64, "route"},
    {"WaitNotANumber", {}, {"--wait", "nan"}, 1000, 64, "--wait"},
    {"WaitForever", {}, {"--wait", "inf"}, 1000, 64, "--wait: takes seconds from 0 to 86400, not inf"},
    {"PortMissing", {}, {"--port", "/dev/ttyACM7"}, 1000, 69,
     "verdane-cli: cannot open /dev/ttyACM7: No such file or directory\n"},
    {"PortNotASerialPort", {}, {"--port", "/dev/null"}, 1000, 74,
     "verdane-cli: cannot open /dev/null: it is not a serial port, or cannot be set up as one\n"},
    {"PortByItsShortName", {"--chip", "sam4s4"}, {"--port", "ttyACM0"}, 1000, 0, ""},
    {"DeviceByTheNameListPrints", {"--usb"}, {"--device", "VRD5730-0001"}, 1000, 0, ""},
    {"UsbRouteWithPort", {}, {"--route", "usb", "--port", "/dev/ttyACM0"}, 1000, 64, "cannot go with --route usb"},
    {"SambaRouteWithDevice", {}, {"--route", "samba", "--device", "x"}, 1000, 64, "cannot go with --route samba"},
    {"PortAndDevice", {}, {"--port", "/dev/ttyACM0", "--device", "x"}, 1000, 64, "give one"},
    // An empty name (a script's unset variable) names no printer: never "any printer".
    {"PortEmpty", {"--chip", "sam4s4"}, {"--port", ""}, 1000, 64, "--port: names no printer: it is empty"},
    {"DeviceEmpty", {"--usb"}, {"--device", ""}, 1000, 64, "--device: names no printer: it is empty"},
    {"LogEmpty", {"--chip", "sam4s4"}, {"--log", ""}, 1000, 64, "--log: names no file: it is empty"},
    {"AllAndWatch", {"--chip", "sam4s4"}, {"--all", "--watch"}, 1000, 64,
     "--all updates the printers there now and ends, --watch goes on taking them until Ctrl-C: give one\n"},
    // None on the file's route: the printers on the other one are named.
    {"HexWithOnlyRomMonitorPrinters", {"--printers", "2"}, {"--all"}, kGivenText, 69,
     "no printer found: none in update mode on the USB route, but 2 ROM-monitor printers are attached, which "
     "take .bin images\n",
     ":00000001FF\n"},
    {"BinWithOnlyAnUpdateDevice", {"--usb"}, {"--all", "--route", "samba"}, 1000, 69,
     "no printer found: none in update mode on the ROM-monitor route, but 1 USB update device is attached, "
     "which takes .hex files\n"},
    {"UsbRouteWithOnlyARomMonitorPrinter", {"--chip", "sam4s4"}, {"--route", "usb"}, 1000, 69,
     "none in update mode on that route, but 1 ROM-monitor printer is attached, which takes .bin images\n"},
    // The station refuses a file that is no HEX before it looks for printers.
    {"StationRefusesAWrongHexFileAtOnce", {"--usb", "--unplug-after", "0"}, {"--all"}, kGivenText, 65,
     "not a valid Intel HEX file, which the USB route needs: line 2: does not start with ':'",
     ":10000000000102030405060708090A0B0C0D0E0F78\nnot hex\n:00000001FF\n"},
    {"DeviceNotAnUpdateDevice", {"--usb", "--with-others"}, {"--device", kPath6006}, 1000, 64,
     "it is no update device (03EB:5730)"},
    {"DeviceNotPresent", {"--usb"}, {"--device", kPathAbsent}, 1000, 69,
     "cannot open update device \\\\?\\usb#vid_03eb&pid_5730#NONE#{a5dcbf10-6530-11d2-901f-00c04fb951ed}: "
     "no such device (see verdane-cli list)\n"},
};

TEST_P(CliExit, CodeAndMessage)
{
    const ExitCase& c = GetParam();
    const std::string file = FileFor(c);
    const Args cliArgs = Args{"flash", file} + c.cliExtra;
    ChildRun run = c.simArgs.empty() ? Execute(Args{kBin + "/verdane-cli"} + cliArgs) : UnderSim(c.simArgs, cliArgs);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.errLine), std::string::npos) << run.err;
    if (c.exitCode != 0 && c.exitCode != 64) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliExit, ::testing::ValuesIn(kExitCases), NameOf());

TEST(CliHelp, DocumentsTheExitCodes)
{
    ChildRun help = Execute({kBin + "/verdane-cli", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* code : {"69", "66", "65", "74"})
        EXPECT_NE(help.out.find(std::string("  ") + code + "  "), std::string::npos) << code;
    ChildRun version = Execute({kBin + "/verdane-cli", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("verdane-cli"), std::string::npos);
}

}  // namespace
