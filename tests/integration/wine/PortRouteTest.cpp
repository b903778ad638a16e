// One table of ROM-monitor updates through a serial port, for both systems:
// each case starts `verdane-sim --pty` with its faults, runs `verdane-cli flash
// --port` against the pseudo-terminal, and then looks at the chip the
// simulator dumped. On Linux the port is the pseudo-terminal itself; under
// Wine it is a COM port whose dosdevices entry points at the pseudo-terminal,
// so the Windows program goes through its own serial code to the same chip.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const QString kBin = QStringLiteral(VERDANE_BIN_DIR);
const QString kWindowsBin = QStringLiteral(VERDANE_WINDOWS_BIN_DIR);
constexpr int kComNumber = 7;  // the Wine prefix's COM7

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

std::string ReadFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    std::uint32_t x = 2024;
    for (char& c : bytes) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    return bytes;
}

// The simulated printer on a pseudo-terminal; at the end it dumps its chip.
class SimOnPty {
public:
    SimOnPty(const QStringList& options, const QString& dumpDir)
    {
        m_process.start(kBin + "/verdane-sim", QStringList{"--pty", "--dump", dumpDir} + options);
        if (m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000))
            m_pty = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~SimOnPty() { Stop(); }
    const QString& Pty() const { return m_pty; }
    // SIGTERM: the simulator writes its dump and ends.
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QString m_pty;
};

Outcome Execute(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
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

// How one system's command line reaches the simulator's pseudo-terminal.
struct System {
    const char* name;
    bool windows;
};

// Runs `flash FILE --port PORT` on the given system.
Outcome Flash(const System& system, const QString& pty, const QString& image, const QStringList& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    if (!system.windows)
        return Execute(kBin + "/verdane-cli", QStringList{"flash", image, "--port", pty} + extra, env);
    // The COM port is the prefix's dosdevices entry, pointed at this case's pty.
    const std::filesystem::path com =
        std::filesystem::path(qEnvironmentVariable("WINEPREFIX").toStdString()) / "dosdevices" /
        ("com" + std::to_string(kComNumber));
    std::error_code ec;
    std::filesystem::remove(com, ec);
    std::filesystem::create_symlink(pty.toStdString(), com, ec);
    if (ec)
        return {};
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    const QString port = QStringLiteral("COM%1").arg(kComNumber);
    return Execute(QStringLiteral("wine"),
                   QStringList{kWindowsBin + "/verdane-cli.exe", "flash", "Z:" + image, "--port", port} + extra, env);
}

struct UpdateCase {
    const char* name;
    QStringList simOptions;
    std::size_t imageBytes;
    int exitCode;
    const char* errPiece;  // a piece of the stderr line; "" for success
};

const UpdateCase kCases[] = {
    {"Sam4s4", {"--chip", "sam4s4"}, 200000, 0, ""},
    {"Sam3s2", {"--chip", "sam3s2"}, 20000, 0, ""},
    {"Sam4s8OverOldFirmware", {"--chip", "sam4s8", "--old-firmware"}, 50000, 0, ""},
    {"ImageLargerThanFlash", {"--chip", "sam4s2"}, 131073, 65, "does not fit"},
    {"UnlockRefused", {"--chip", "sam4s4", "--old-firmware", "--stuck-lock", "3"}, 200000, 74, "unlock of region 3"},
    {"PageThatDoesNotProgram", {"--chip", "sam4s4", "--stuck-page", "100"}, 200000, 74, "applet status 2"},
    {"SilentFromTheStart", {"--chip", "sam4s4", "--silent-from", "0"}, 1000, 74, "no answer from"},
    {"SilentDuringUpdate", {"--chip", "sam4s4", "--silent-from", "30"}, 200000, 74, "no answer from"},
    {"UnplugDuringUpdate", {"--chip", "sam4s4", "--unplug-after", "40"}, 200000, 74, "failed"},
    {"GarbageDuringUpdate", {"--chip", "sam4s4", "--garbage-from", "80"}, 200000, 74, "failed"},
};

class PortRoute : public ::testing::TestWithParam<std::tuple<System, UpdateCase>> {
protected:
    void SetUp() override
    {
        const System& system = std::get<0>(GetParam());
        if (!system.windows)
            return;
        if (!QFile::exists(kWindowsBin + "/verdane-cli.exe") || qEnvironmentVariable("WINEPREFIX").isEmpty())
            GTEST_SKIP() << "no Windows build under Wine: scripts/build-windows.sh --test runs these";
    }
};

TEST_P(PortRoute, UpdatesTheChipOrFailsClearly)
{
    const System& system = std::get<0>(GetParam());
    const UpdateCase& c = std::get<1>(GetParam());
    QTemporaryDir dir;
    const QString image = dir.filePath("image.bin");
    std::ofstream(image.toStdString(), std::ios::binary) << Pattern(c.imageBytes);
    const QString dump = dir.filePath("dump");

    SimOnPty sim(c.simOptions, dump);
    ASSERT_FALSE(sim.Pty().isEmpty()) << "the simulator did not start";
    const Outcome run = Flash(system, sim.Pty(), image, {"--quiet"});
    sim.Stop();

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.errPiece), std::string::npos) << run.err;
    const std::string state = ReadFile(dump + "/state.json");
    ASSERT_FALSE(state.empty()) << "no dump from the simulator";
    const bool bootFromFlash = state.find("\"gpnvm\": [false, true]") != std::string::npos;
    if (c.exitCode == 0) {
        EXPECT_EQ(ReadFile(dump + "/flash.bin").substr(0, c.imageBytes), Pattern(c.imageBytes));
        EXPECT_TRUE(bootFromFlash) << state;
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_FALSE(bootFromFlash) << "a failed update leaves the printer in its ROM monitor";
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, PortRoute,
                         ::testing::Combine(::testing::Values(System{"Linux", false}, System{"Wine", true}),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<System, UpdateCase>>& row) {
                             return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
                         });

// Under Wine a bare COM name and the device path reach the same port.
TEST(WinePortNames, DevicePathFormIsAcceptedToo)
{
    if (!QFile::exists(kWindowsBin + "/verdane-cli.exe") || qEnvironmentVariable("WINEPREFIX").isEmpty())
        GTEST_SKIP() << "no Windows build under Wine";
    QTemporaryDir dir;
    const QString image = dir.filePath("image.bin");
    std::ofstream(image.toStdString(), std::ios::binary) << Pattern(5000);
    SimOnPty sim({"--chip", "sam4s4"}, dir.filePath("dump"));
    ASSERT_FALSE(sim.Pty().isEmpty());
    const std::filesystem::path com = std::filesystem::path(qEnvironmentVariable("WINEPREFIX").toStdString()) /
                                      "dosdevices" / ("com" + std::to_string(kComNumber));
    std::error_code ec;
    std::filesystem::remove(com, ec);
    std::filesystem::create_symlink(sim.Pty().toStdString(), com, ec);
    ASSERT_FALSE(ec);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    const Outcome run = Execute(QStringLiteral("wine"),
                                {kWindowsBin + "/verdane-cli.exe", "flash", "Z:" + image, "--port",
                                 QStringLiteral("\\\\.\\COM%1").arg(kComNumber), "--quiet"},
                                env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
