// verdane-sim --usb: a command run against the emulated printer sees it, its
// exit status comes back, and what the printer took is dumped.
#include "ChildProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


struct SimRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr as written
};

// Runs the simulator outside the preload this test program itself runs under.
SimRun RunSimulator(const Args& args)
{
    ChildOptions options;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.env["UMOCKDEV_DIR"] = std::nullopt;
    options.mergeErr = true;
    options.noInput = true;
    const ChildRun run = RunChild(Args{VERDANE_SIM, "--usb"} + args, options, std::chrono::minutes(1));
    return {run.exitCode, run.out};
}

std::string ReadAll(const std::string& path)
{
    return std::filesystem::exists(path) ? ReadFile(path) : "<missing>";
}

TEST(UsbPrinterCommandTest, CommandSendsAFileThatIsDumpedAsReceived)
{
    TempFolder dir;
    const std::string firmware = dir.File("firmware.hex");
    std::string content;
    for (int i = 0; i < 300; ++i)
        content.push_back(char(i * 13));
    ASSERT_TRUE(WriteFile(firmware, content));

    const SimRun run = RunSimulator({"--dump", dir.Utf8(), "--accept", "40", "--", USB_SEND_FILE, firmware});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("sent 300 of 300, progress 100"), std::string::npos) << run.output;
    EXPECT_EQ(ReadAll(dir.File("received.bin")), content);
}

TEST(UsbPrinterCommandTest, ReturnsTheCommandsExitStatus)
{
    TempFolder dir;
    const std::string firmware = dir.File("firmware.hex");
    ASSERT_TRUE(WriteFile(firmware, std::string(200, 'x')));

    EXPECT_EQ(RunSimulator({"--dump", dir.Utf8(), "--unplug-after", "70", "--", USB_SEND_FILE, firmware}).exitCode, 1);
    EXPECT_EQ(ReadAll(dir.File("received.bin")), std::string(70, 'x'));
    EXPECT_EQ(RunSimulator({"--", "sh", "-c", "exit 3"}).exitCode, 3);
}

TEST(UsbPrinterCommandTest, SignalsUnplugAndReplugThePrinter)
{
    // The command asks its simulator, its parent, to unplug and replug the
    // printer, and looks at the bus each time.
    const std::string script =
        "state() { " VERDANE_CLI " list > /dev/null 2>&1 && echo present || echo absent; }; "
        "until_() { for i in $(seq 100); do [ \"$(state)\" = $1 ] && { echo $1; return; }; sleep 0.1; done; "
        "echo still-not-$1; }; "
        "state; kill -USR1 $PPID; until_ absent; kill -USR2 $PPID; until_ present";
    const SimRun run = RunSimulator({"--", "sh", "-c", script});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "present\nabsent\npresent\n");
}

TEST(UsbPrinterCommandTest, RejectsWhatItDoesNotUnderstand)
{
    const Args bad[] = {
        {"--accept", "many", "--", "true"},
        {"--no-such-option", "--", "true"},
        {"--status", "0x18,", "--", "true"},
        {"--dump"},
        {"--busy"},  // no command
    };
    for (const Args& args : bad) {
        const SimRun run = RunSimulator(args);
        EXPECT_EQ(run.exitCode, 2) << Joined(args);
        EXPECT_NE(run.output.find("usage:"), std::string::npos) << Joined(args);
    }
}

}  // namespace
