// Our server's scan through the system's own enumeration: the simulator
// presents its monitor as a USB serial port 03EB:6124 (umockdev), and a child
// program scans, opens the port by the scanned name and reads the chip id.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

Outcome ScanUnderSim(const Args& simArguments)
{
    ChildOptions options;
    options.mergeErr = true;
    options.noInput = true;
    const ChildRun run = RunChild(Args{VERDANE_SIM} + simArguments + Args{"--", SAMBA_SCAN_PROBE}, options, std::chrono::seconds(30));
    return {run.exitCode, run.exitCode == -1 ? "did not finish: " + run.out : run.out};
}

TEST(UsbPortScan, MonitorPortNamedOpenedAndRead)
{
    const Outcome run = ScanUnderSim({"--chip", "sam3s8"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("port \\USBserial\\COM1 (/dev/ttyACM0)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cidr 28ab0a60 error 0\n"), std::string::npos) << run.output;
}

TEST(UsbPortScan, SilentMonitorFailsTheOpenNotTheScan)
{
    const Outcome run = ScanUnderSim({"--chip", "sam3s8", "--silent-from", "1"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("port \\USBserial\\COM1 (/dev/ttyACM0)\n"), std::string::npos) << run.output;
}

}  // namespace
