// Our server's scan through the system's own enumeration: the simulator
// presents its monitor as a USB serial port 03EB:6124 (umockdev), and a child
// program scans, opens the port by the scanned name and reads the chip id.
#include <gtest/gtest.h>

#include <QProcess>

#include <string>

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

Outcome ScanUnderSim(const QStringList& simArguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(VERDANE_SIM, simArguments + QStringList{"--", SAMBA_SCAN_PROBE});
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {-1, "did not finish"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2, process.readAll().toStdString()};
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
