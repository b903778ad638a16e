// verdane-cli end to end against the simulated printer on both routes: the
// exit-code table, the failure lines, and output without a terminal.
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>

namespace {

const QString kBin = QStringLiteral(VERDANE_BIN_DIR);

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

Outcome Execute(QStringList args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    process.setProcessEnvironment(env);
    process.start(args.takeFirst(), args);
    Outcome run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

std::string ReadFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    return bytes;
}

class Cli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString image;

    void SetUp() override { image = Write("image.bin", Pattern(200000)); }

    QString Write(const char* name, const std::string& bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }
    QString Dump() const { return dir.filePath(QStringLiteral("dump")); }

    // verdane-sim SIM_ARGS -- verdane-cli CLI_ARGS
    Outcome UnderSim(QStringList simArgs, QStringList cliArgs)
    {
        QStringList args{kBin + QStringLiteral("/verdane-sim")};
        args << simArgs << QStringLiteral("--") << kBin + QStringLiteral("/verdane-cli") << cliArgs;
        return Execute(args);
    }
};

TEST_F(Cli, SambaRouteWritesTheImageAndSetsTheBootBit)
{
    Outcome run = UnderSim({"--chip", "sam4s4", "--dump", Dump()}, {"flash", image});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(Dump() + "/flash.bin").substr(0, 200000), Pattern(200000));
    const std::string state = ReadFile(Dump() + "/state.json");
    EXPECT_NE(state.find("\"gpnvm\": [false, true]"), std::string::npos) << state;
    EXPECT_EQ(state.find("true, false, true"), std::string::npos) << "the regions written are locked again";
    EXPECT_NE(run.out.find("AT91SAM4S4C"), std::string::npos);
}

TEST_F(Cli, UsbRouteSendsTheFileUnchanged)
{
    Outcome run = UnderSim({"--usb", "--dump", Dump()}, {"flash", image});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(Dump() + "/received.bin"), Pattern(200000));
}

TEST_F(Cli, ListNamesThePrinterOnEachRoute)
{
    Outcome samba = UnderSim({"--chip", "sam3s2"}, {"list"});
    EXPECT_EQ(samba.exitCode, 0);
    EXPECT_NE(samba.out.find("\\USBserial\\COM"), std::string::npos) << samba.out;
    EXPECT_NE(samba.out.find("AT91SAM3S2C"), std::string::npos) << samba.out;
    Outcome usb = UnderSim({"--usb"}, {"list"});
    EXPECT_EQ(usb.exitCode, 0);
    EXPECT_NE(usb.out.find("\\\\?\\usb#vid_03eb&pid_5730#"), std::string::npos) << usb.out;
}

TEST_F(Cli, OutputWithoutATerminalIsPercentageLines)
{
    // The stand-in applets, for their short writes: many percentage lines.
    Outcome run = UnderSim({"--chip", "sam4s8", "--write-limit", "4096"},
                           {"flash", image, "--applets", QStringLiteral(VERDANE_SIM_APPLET_DIR)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no bar redrawing into a pipe";
    EXPECT_NE(run.out.find("\n100%\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("done\n"), std::string::npos);
    Outcome quiet = UnderSim({"--chip", "sam4s8"}, {"flash", image, "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
}

constexpr std::size_t kNoFile = SIZE_MAX;

struct ExitCase {
    const char* name;
    QStringList simArgs;  // empty: no simulated printer at all
    QStringList cliExtra;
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
    {"UnlockRefused", {"--chip", "sam4s4", "--old-firmware", "--stuck-lock", "3"}, {}, 200000, 74,
     "unlock of region 3 failed: applet status 5"},
    {"PageThatDoesNotProgram", {"--chip", "sam4s4", "--stuck-page", "100"}, {}, 200000, 74,
     "failed: applet status 2"},
    {"UnplugDuringUpdate", {"--chip", "sam4s4", "--unplug-after", "40"}, {}, 200000, 74, "failed"},
    {"SilentDuringUpdate", {"--chip", "sam4s4", "--silent-from", "30"}, {}, 200000, 74, "no answer from"},
    {"UnknownChip", {"--chip", "sam4s4", "--cidr", "0x12345678"}, {}, 1000, 74, "not one this tool can update"},
    {"UsbUnplugDuringTransfer", {"--usb", "--unplug-after", "1000"}, {}, 200000, 74,
     "USB transfer stopped after 1000 of 200000 bytes"},
    {"SambaRouteOnlyIgnoresUsbPrinter", {"--usb"}, {"--route", "samba"}, 1000, 69, "no printer"},
    {"BadRoute", {}, {"--route", "serial"}, 1000, 64, "route"},
};

TEST_P(CliExit, CodeAndMessage)
{
    const ExitCase& c = GetParam();
    const QString file = c.imageBytes != kNoFile ? Write("image.bin", Pattern(c.imageBytes)) : dir.filePath("missing.bin");
    QStringList cliArgs{QStringLiteral("flash"), file};
    cliArgs << c.cliExtra;
    Outcome run = c.simArgs.isEmpty() ? Execute(QStringList{kBin + "/verdane-cli"} + cliArgs) : UnderSim(c.simArgs, cliArgs);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.errLine), std::string::npos) << run.err;
    if (c.exitCode != 0 && c.exitCode != 64) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliExit, ::testing::ValuesIn(kExitCases), NameOf());

TEST(CliHelp, DocumentsTheExitCodes)
{
    Outcome help = Execute({kBin + "/verdane-cli", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* code : {"69", "66", "65", "74"})
        EXPECT_NE(help.out.find(std::string("  ") + code + "  "), std::string::npos) << code;
    Outcome version = Execute({kBin + "/verdane-cli", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("verdane-cli"), std::string::npos);
}

}  // namespace
