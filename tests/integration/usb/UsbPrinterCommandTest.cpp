// verdane-sim --usb: a command run against the emulated printer sees it, its
// exit status comes back, and what the printer took is dumped.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct SimRun {
    int exitCode = -1;
    QByteArray output;
};

// Runs the simulator outside the preload this test program itself runs under.
SimRun RunSimulator(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    env.remove("UMOCKDEV_DIR");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(VERDANE_SIM, QStringList{"--usb"} + args);
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(UsbPrinterCommandTest, CommandSendsAFileThatIsDumpedAsReceived)
{
    QTemporaryDir dir;
    const QString firmware = dir.filePath("firmware.hex");
    QByteArray content;
    for (int i = 0; i < 300; ++i)
        content.append(char(i * 13));
    QFile file(firmware);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const SimRun run = RunSimulator({"--dump", dir.path(), "--accept", "40", "--", USB_SEND_FILE, firmware});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("sent 300 of 300, progress 100")) << run.output.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("received.bin")), content);
}

TEST(UsbPrinterCommandTest, ReturnsTheCommandsExitStatus)
{
    QTemporaryDir dir;
    const QString firmware = dir.filePath("firmware.hex");
    QFile file(firmware);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(200, 'x'));
    file.close();

    EXPECT_EQ(RunSimulator({"--dump", dir.path(), "--unplug-after", "70", "--", USB_SEND_FILE, firmware}).exitCode, 1);
    EXPECT_EQ(ReadAll(dir.filePath("received.bin")), QByteArray(70, 'x'));
    EXPECT_EQ(RunSimulator({"--", "sh", "-c", "exit 3"}).exitCode, 3);
}

TEST(UsbPrinterCommandTest, SignalsUnplugAndReplugThePrinter)
{
    // The command asks its simulator, its parent, to unplug and replug the
    // printer, and looks at the bus each time.
    const QString script = QStringLiteral(
        "state() { %1 list > /dev/null 2>&1 && echo present || echo absent; }; "
        "until_() { for i in $(seq 100); do [ \"$(state)\" = $1 ] && { echo $1; return; }; sleep 0.1; done; "
        "echo still-not-$1; }; "
        "state; kill -USR1 $PPID; until_ absent; kill -USR2 $PPID; until_ present").arg(VERDANE_CLI);
    const SimRun run = RunSimulator({"--", "sh", "-c", script});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, QByteArray("present\nabsent\npresent\n"));
}

TEST(UsbPrinterCommandTest, RejectsWhatItDoesNotUnderstand)
{
    const QStringList bad[] = {
        {"--accept", "many", "--", "true"},
        {"--no-such-option", "--", "true"},
        {"--status", "0x18,", "--", "true"},
        {"--dump"},
        {"--busy"},  // no command
    };
    for (const QStringList& args : bad) {
        const SimRun run = RunSimulator(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.output.contains("usage:")) << args.join(' ').toStdString();
    }
}

}  // namespace
