// verdane-cli end to end against the simulated printer on both routes: the
// exit-code table, the failure lines, and output without a terminal.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <chrono>
#include <string>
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
    std::string image;

    void SetUp() override { image = Write("image.bin", Pattern(200000, kSeed)); }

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
    EXPECT_EQ(ReadFile(Dump() + "/flash.bin").substr(0, 200000), Pattern(200000, kSeed));
    const std::string state = ReadFile(Dump() + "/state.json");
    EXPECT_NE(state.find("\"gpnvm\": [false, true]"), std::string::npos) << state;
    EXPECT_EQ(state.find("true, false, true"), std::string::npos) << "the regions written are locked again";
    EXPECT_NE(run.out.find("AT91SAM4S4C"), std::string::npos);
}

TEST_F(Cli, UsbRouteSendsTheFileUnchanged)
{
    ChildRun run = UnderSim({"--usb", "--dump", Dump()}, {"flash", image});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(Dump() + "/received.bin"), Pattern(200000, kSeed));
}

TEST_F(Cli, ListNamesThePrinterOnEachRoute)
{
    ChildRun samba = UnderSim({"--chip", "sam3s2"}, {"list"});
    EXPECT_EQ(samba.exitCode, 0);
    EXPECT_NE(samba.out.find("\\USBserial\\COM"), std::string::npos) << samba.out;
    EXPECT_NE(samba.out.find("AT91SAM3S2C"), std::string::npos) << samba.out;
    ChildRun usb = UnderSim({"--usb"}, {"list"});
    EXPECT_EQ(usb.exitCode, 0);
    EXPECT_NE(usb.out.find("\\\\?\\usb#vid_03eb&pid_5730#"), std::string::npos) << usb.out;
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
    const std::string second = FakeUsbLayer::PathFor("vid_03eb&pid_5730", "VRD5730-0001-2");
    ChildRun chosen = UnderSim({"--usb", "--printers", "3", "--dump", Dump()}, {"flash", image, "--device", second});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_TRUE(ReadFile(Dump() + "/received-2.bin") == Pattern(200000, kSeed));
    EXPECT_EQ(ReadFile(Dump() + "/received.bin").size() + ReadFile(Dump() + "/received-3.bin").size(), 0u);

    // Without it the first one found takes the file, and only that one.
    ChildRun first = UnderSim({"--usb", "--printers", "3", "--dump", Dump()}, {"flash", image, "--quiet"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    int whole = 0;
    for (const char* name : {"/received.bin", "/received-2.bin", "/received-3.bin"}) {
        const std::string got = ReadFile(Dump() + name);
        whole += got == Pattern(200000, kSeed);
        EXPECT_TRUE(got.empty() || got == Pattern(200000, kSeed)) << name;
    }
    EXPECT_EQ(whole, 1);
}

TEST_F(Cli, PortTakesTheNameListPrints)
{
    ChildRun listed = UnderSim({"--chip", "sam4s4"}, {"list"});
    ASSERT_EQ(listed.exitCode, 0);
    const std::size_t start = listed.out.find("\\USBserial");
    const std::size_t end = listed.out.find(")", start);
    ASSERT_NE(end, std::string::npos) << listed.out;
    const std::string name = listed.out.substr(start, end + 1 - start);
    ChildRun run = UnderSim({"--chip", "sam4s4", "--dump", Dump()}, {"flash", image, "--port", name});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(Dump() + "/flash.bin").substr(0, 200000) == Pattern(200000, kSeed));
}

TEST_F(Cli, OutputWithoutATerminalIsPercentageLines)
{
    // The stand-in applets, for their short writes: many percentage lines.
    ChildRun run = UnderSim({"--chip", "sam4s8", "--write-limit", "4096"},
                           {"flash", image, "--applets", VERDANE_SIM_APPLET_DIR});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no bar redrawing into a pipe";
    EXPECT_NE(run.out.find("\n100%\nverify "), std::string::npos) << "the read-back is a phase of its own";
    EXPECT_NE(run.out.find("\nverify 100%\ndone\n"), std::string::npos) << run.out;
    ChildRun quiet = UnderSim({"--chip", "sam4s8"}, {"flash", image, "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
}

// Twenty times: the printer is pulled and plugged in again under the same
// simulator, and the command line lists it each time it is there and not
// while it is gone.
TEST_F(Cli, ListFollowsTwentyUnplugReplugCycles)
{
    const std::string cli = kBin + "/verdane-cli";
    const std::string script = "for i in $(seq 20); do\n"
                               "  " + cli + " list | grep -c USBserial || echo missing\n"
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
const std::string kPath6006 = FakeUsbLayer::PathFor("vid_03eb&pid_6006", "1-2");
const std::string kPathAbsent = FakeUsbLayer::PathFor("vid_03eb&pid_5730", "NONE");

struct ExitCase {
    const char* name;
    Args simArgs;  // empty: no simulated printer at all
    Args cliExtra;
    std::size_t imageBytes;  // kNoFile: no file at all
    int exitCode;
    const char* errLine;  // a piece of the stderr line
};

class CliExit : public Cli, public ::testing::WithParamInterface<ExitCase> {};

const ExitCase kExitCases[] = {
    {"NoPrinterWithinWait", {}, {"--wait", "0.5"}, 1000, 69, "no printer in update mode found within 0.5 s"},
    {"MissingFile", {"--chip", "sam4s4"}, {}, kNoFile, 66, "cannot use"},
    {"EmptyFile", {"--chip", "sam4s4"}, {}, 0, 66, "the file is empty"},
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
    {"UnknownChip", {"--chip", "sam4s4", "--cidr", "0x12345678"}, {}, 1000, 74, "not one this tool can update"},
    {"ChipIdUnreadable", {"--chip", "sam4s4", "--silent-from", "2"}, {}, 1000, 74,
     "reading the chip id on \\USBserial\\COM1 (/dev/ttyACM0) failed: the device did not answer in time"},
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
     "(读写USB口出错！)\n"},
    {"SambaRouteOnlyIgnoresUsbPrinter", {"--usb"}, {"--route", "samba"}, 1000, 69, "no printer"},
    {"UsbPrinterInUse", {"--usb", "--busy"}, {}, 1000, 75, "#{a5dcbf10-6530-11d2-901f-00c04fb951ed} is in use by another program"},
    {"UsbPrinterInUseWithinWait", {"--usb", "--busy"}, {"--wait", "0.5"}, 1000, 75, "is in use by another program"},
    {"BadRoute", {}, {"--route", "serial"}, 1000, 64, "route"},
    {"WaitNotANumber", {}, {"--wait", "nan"}, 1000, 64, "--wait"},
    {"WaitForever", {}, {"--wait", "inf"}, 1000, 64, "--wait"},
    {"UsbRouteWithPort", {}, {"--route", "usb", "--port", "/dev/ttyACM0"}, 1000, 64, "cannot go with --route usb"},
    {"SambaRouteWithDevice", {}, {"--route", "samba", "--device", "x"}, 1000, 64, "cannot go with --route samba"},
    {"PortAndDevice", {}, {"--port", "/dev/ttyACM0", "--device", "x"}, 1000, 64, "give one"},
    {"DeviceNotAnUpdateDevice", {"--usb", "--with-others"}, {"--device", kPath6006}, 1000, 64,
     "is not an update device"},
    {"DeviceNotPresent", {"--usb"}, {"--device", kPathAbsent}, 1000, 69, "no update device \\\\?\\usb#"},
};

TEST_P(CliExit, CodeAndMessage)
{
    const ExitCase& c = GetParam();
    const std::string file = c.imageBytes != kNoFile ? Write("image.bin", Pattern(c.imageBytes, kSeed))
                                                     : dir.File("missing.bin");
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
