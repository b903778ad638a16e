// One table of ROM-monitor updates through a serial port, for both systems:
// each case starts `verdane-sim --pty` with its faults, runs `verdane-cli flash
// --port` against the pseudo-terminal, and then looks at the chip the
// simulator dumped. On Linux the port is the pseudo-terminal itself; under
// Wine it is a COM port whose dosdevices entry points at the pseudo-terminal,
// so the Windows program goes through its own serial code to the same chip.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

const std::string kBin = VERDANE_BIN_DIR;
const std::string kWindowsBin = VERDANE_WINDOWS_BIN_DIR;
constexpr int kComNumber = 7;  // the Wine prefix's COM7
constexpr std::uint32_t kSeed = 2024;  // the images' byte pattern

std::string WinePrefix()
{
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix ? prefix : "";
}

bool WindowsBuildUnderWine()
{
    return std::filesystem::exists(kWindowsBin + "/verdane-cli.exe") && !WinePrefix().empty();
}

// The simulated printer on a pseudo-terminal; at the end it dumps its chip.
class SimOnPty {
public:
    SimOnPty(const Args& options, const std::string& dumpDir)
        : m_process(Args{kBin + "/verdane-sim", "--pty", "--dump", dumpDir} + options)
    {
        m_process.WaitForLine([this](const std::string& line) { m_pty = line; return true; }, 10s);
    }
    ~SimOnPty() { Stop(); }
    const std::string& Pty() const { return m_pty; }
    // SIGTERM: the simulator writes its dump and ends (or is killed after 10 s).
    void Stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_process.Signal(SIGTERM);
        m_process.Wait(10s);
    }

private:
    ChildProcess m_process;
    std::string m_pty;
    bool m_stopped = false;
};

ChildRun Execute(const Args& args, const ChildOptions& options)
{
    return RunChild(args, options, 2min);
}

// How one system's command line reaches the simulator's pseudo-terminal.
struct System {
    const char* name;
    bool windows;
};

// Points the prefix's COM port at the pseudo-terminal; false when that fails.
bool MapComPort(const std::string& pty)
{
    const std::filesystem::path com =
        std::filesystem::path(WinePrefix()) / "dosdevices" / ("com" + std::to_string(kComNumber));
    std::error_code ec;
    std::filesystem::remove(com, ec);
    std::filesystem::create_symlink(pty, com, ec);
    return !ec;
}

// Runs `flash FILE --port PORT` on the given system.
ChildRun Flash(const System& system, const std::string& pty, const std::string& image, const Args& extra)
{
    ChildOptions options;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.noInput = true;
    if (!system.windows)
        return Execute(Args{kBin + "/verdane-cli", "flash", image, "--port", pty} + extra, options);
    // The COM port is the prefix's dosdevices entry, pointed at this case's pty.
    if (!MapComPort(pty))
        return {};
    options.env["WINEDEBUG"] = "-all";
    const std::string port = "COM" + std::to_string(kComNumber);
    return Execute(Args{"/usr/bin/env", "wine", kWindowsBin + "/verdane-cli.exe", "flash", "Z:" + image, "--port", port} +
                       extra,
                   options);
}

struct UpdateCase {
    const char* name;
    Args simOptions;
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
        if (!WindowsBuildUnderWine())
            GTEST_SKIP() << "no Windows build under Wine: scripts/build-windows.sh --test runs these";
    }
};

TEST_P(PortRoute, UpdatesTheChipOrFailsClearly)
{
    const System& system = std::get<0>(GetParam());
    const UpdateCase& c = std::get<1>(GetParam());
    TempFolder dir;
    const std::string image = dir.File("image.bin");
    ASSERT_TRUE(WriteFile(image, FirmwarePattern(c.imageBytes, kSeed)));
    const std::string dump = dir.File("dump");

    SimOnPty sim(c.simOptions, dump);
    ASSERT_FALSE(sim.Pty().empty()) << "the simulator did not start";
    const ChildRun run = Flash(system, sim.Pty(), image, {"--quiet"});
    sim.Stop();

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.errPiece), std::string::npos) << run.err;
    const std::string state = ReadFile(dump + "/state.json");
    ASSERT_FALSE(state.empty()) << "no dump from the simulator";
    const bool bootFromFlash = state.find("\"gpnvm\": [false, true]") != std::string::npos;
    if (c.exitCode == 0) {
        EXPECT_EQ(ReadFile(dump + "/flash.bin").substr(0, c.imageBytes), FirmwarePattern(c.imageBytes, kSeed));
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
    if (!WindowsBuildUnderWine())
        GTEST_SKIP() << "no Windows build under Wine";
    TempFolder dir;
    const std::string image = dir.File("image.bin");
    ASSERT_TRUE(WriteFile(image, FirmwarePattern(5000, kSeed)));
    SimOnPty sim({"--chip", "sam4s4"}, dir.File("dump"));
    ASSERT_FALSE(sim.Pty().empty());
    ASSERT_TRUE(MapComPort(sim.Pty()));
    ChildOptions options;
    options.env["WINEDEBUG"] = "-all";
    options.noInput = true;
    const ChildRun run = Execute({"/usr/bin/env", "wine", kWindowsBin + "/verdane-cli.exe", "flash", "Z:" + image,
                                  "--port", "\\\\.\\COM" + std::to_string(kComNumber), "--quiet"},
                                 options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
