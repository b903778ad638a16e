// verdane-cli flash --all and --watch against a simulated station of several
// printers on each route: every printer written and booted, one faulted
// printer failing alone, the log's lines, two processes sharing one log, and
// Ctrl-C under --watch.
#include "ChildProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string kBin = VERDANE_BIN_DIR;
const std::string kSimApplets = VERDANE_SIM_APPLET_DIR;
constexpr std::size_t kImageBytes = 200000;
constexpr auto kBudget = 2min;  // only ever reached when something is broken

ChildOptions Plain()
{
    ChildOptions options;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.noInput = true;
    return options;
}

class Station : public ::testing::Test {
protected:
    TempFolder dir;
    std::string image, log;

    void SetUp() override
    {
        image = Write("image.bin", FirmwarePattern(kImageBytes, 7));
        log = dir.File("updates.jsonl");
    }
    std::string Write(const char* name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
        return path;
    }
    Args Sim(const Args& simArgs, const Args& cliArgs) const
    {
        return Args{kBin + "/verdane-sim"} + simArgs + Args{"--", kBin + "/verdane-cli", "flash"} + cliArgs;
    }
    std::vector<nlohmann::json> LogLines() const
    {
        std::vector<nlohmann::json> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
            if (nlohmann::json::accept(line))
                lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }
    // Waits (within the budget) until the log holds count lines.
    bool WaitForLines(std::size_t count) const
    {
        for (auto end = std::chrono::steady_clock::now() + kBudget; std::chrono::steady_clock::now() < end;) {
            if (LogLines().size() >= count)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    static std::string Sha256Of(const std::string& path)
    {
        const ChildRun run = RunChild({"/usr/bin/sha256sum", path}, Plain(), 30s);
        return run.out.substr(0, 64);
    }
};

TEST_F(Station, SambaAllUpdatesEveryPrinterAndOneFaultFailsAlone)
{
    const std::string dump = dir.File("dump");
    const ChildRun run = RunChild(Sim({"--printers", "4", "--chip", "sam4s4,sam3s8,sam4s4,sam4s8", "--fault-printer",
                                       "3", "--applet-fail", "write=4", "--dump", dump},
                                      {image, "--all", "--applets", kSimApplets, "--log", log}),
                                  Plain(), kBudget);
    EXPECT_EQ(run.exitCode, 74) << run.err;
    EXPECT_NE(run.err.find("/dev/ttyACM2: write at offset 0 failed: applet status 4"), std::string::npos) << run.err;
    for (int printer = 1; printer <= 4; ++printer) {
        const std::string folder = dump + "/printer-" + std::to_string(printer);
        const bool faulted = printer == 3;
        EXPECT_EQ(ReadFile(folder + "/flash.bin").substr(0, kImageBytes) == FirmwarePattern(kImageBytes, 7), !faulted)
            << printer;
        const std::string state = ReadFile(folder + "/state.json");
        EXPECT_EQ(state.find("\"gpnvm\": [false, true]") != std::string::npos, !faulted) << printer << state;
    }
    const std::vector<nlohmann::json> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    int failed = 0;
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(line["image_sha256"], Sha256Of(image));
        EXPECT_EQ(line["route"], "samba");
        if (line["result"] != "ok") {
            ++failed;
            EXPECT_EQ(line["port"], "/dev/ttyACM2");
            EXPECT_EQ(line["reason"], "applet status 4");
            EXPECT_EQ(line["exit_code"], 74);
        } else {
            EXPECT_EQ(line["bytes_written"], kImageBytes);
            EXPECT_EQ(line["verified"], true);
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(lines[0]["chip"].is_string(), true);
}

// A station has more printers than the dialog's ten port slots: every one of
// them is listed and updated, each on record once.
TEST_F(Station, SixteenPrintersAreAllListedAndUpdated)
{
    const Args sixteen{kBin + "/verdane-sim", "--printers", "16", "--"};
    const ChildRun list = RunChild(sixteen + Args{kBin + "/verdane-cli", "list"}, Plain(), kBudget);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::size_t listed = 0;
    for (std::size_t at = list.out.find("samba  /dev/ttyACM"); at != std::string::npos;
         at = list.out.find("samba  /dev/ttyACM", at + 1))
        ++listed;
    EXPECT_EQ(listed, 16u) << list.out;

    // Each unit by its own identity: the chip's unique identifier and the
    // USB position, as the simulator gives them (port n sits on 1-(3+n)).
    const std::string small = Write("small.bin", FirmwarePattern(8192, 3));
    const std::string dump = dir.File("dump");
    const ChildRun run = RunChild(Args{kBin + "/verdane-sim", "--printers", "16", "--dump", dump, "--",
                                       kBin + "/verdane-cli", "flash", small, "--all", "--quiet", "--log", log},
                                  Plain(), kBudget);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<nlohmann::json> lines = LogLines();
    EXPECT_EQ(lines.size(), 16u);
    std::set<std::string> ports, uniqueIds;
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(line["result"], "ok") << line.dump();
        const std::string port = line["port"].get<std::string>();
        ports.insert(port);
        const int n = std::stoi(port.substr(std::string("/dev/ttyACM").size()));
        EXPECT_EQ(line["usb_path"], "1-" + std::to_string(3 + n)) << port;
        const nlohmann::json state =
            nlohmann::json::parse(ReadFile(dump + "/printer-" + std::to_string(n + 1) + "/state.json"));
        EXPECT_EQ(line["chip_unique_id"], state["unique_id"]) << port;
        uniqueIds.insert(line["chip_unique_id"].dump());
        EXPECT_EQ(line["image"], small);
        EXPECT_EQ(line["run_id"], lines[0]["run_id"]);
    }
    EXPECT_EQ(ports.size(), 16u);
    EXPECT_EQ(uniqueIds.size(), 16u);
}

// The update device by its own identity: the serial exactly as it reports
// it, the system's name for the device and where it sits.
TEST_F(Station, UsbDeviceIsOnRecordAsTheSystemAndTheDeviceNameIt)
{
    const std::string hex = Write("image.hex", HexPattern(2000, 7));
    for (const char* serial : {"AB CD#1/x", "1-2"}) {
        std::remove(log.c_str());
        const ChildRun run =
            RunChild(Sim({"--usb", "--serial", serial}, {hex, "--quiet", "--log", log}), Plain(), kBudget);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<nlohmann::json> lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << serial;
        EXPECT_EQ(lines[0]["usb_serial"], serial);
        EXPECT_TRUE(lines[0]["device"].get<std::string>().starts_with("/dev/bus/usb/")) << lines[0].dump();
        EXPECT_TRUE(std::regex_match(lines[0]["usb_path"].get<std::string>(), std::regex(R"(\d+-\d+(\.\d+)*)")))
            << lines[0].dump();
    }
}

TEST_F(Station, UsbAllUpdatesEveryDeviceAndAnUnplugFailsOnlyThatOne)
{
    const std::string hex = Write("image.hex", HexPattern(12000, 7));
    const std::string dump = dir.File("dump");
    const ChildRun run = RunChild(Sim({"--usb", "--printers", "4", "--fault-printer", "3", "--unplug-after", "4096",
                                       "--dump", dump},
                                      {hex, "--all", "--log", log}),
                                  Plain(), kBudget);
    EXPECT_EQ(run.exitCode, 74) << run.err;
    EXPECT_NE(run.err.find("VRD5730-0001-3: USB transfer stopped"), std::string::npos) << run.err;
    for (int printer = 1; printer <= 4; ++printer)
        EXPECT_EQ(ReadFile(dump + "/printer-" + std::to_string(printer) + "/received.bin") == HexPattern(12000, 7),
                  printer != 3)
            << printer;
    const std::vector<nlohmann::json> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(line["image_sha256"], Sha256Of(hex));
        EXPECT_EQ(line["result"] == "ok", line["usb_serial"] != "VRD5730-0001-3") << line.dump();
    }
}

TEST_F(Station, AllIsRefusedWithOnePrinterOptionsFindsNoneAndNeedsItsLog)
{
    const ChildRun withPort = RunChild({kBin + "/verdane-cli", "flash", image, "--all", "--port", "/dev/ttyACM0"},
                                       Plain(), kBudget);
    EXPECT_EQ(withPort.exitCode, 64) << withPort.err;
    const ChildRun none = RunChild({kBin + "/verdane-cli", "flash", image, "--all", "--route", "samba"}, Plain(),
                                   kBudget);
    EXPECT_EQ(none.exitCode, 69) << none.err;
    // A log that cannot be written stops the run before any printer is touched.
    const std::string dump = dir.File("dump");
    const ChildRun noLog = RunChild(Sim({"--dump", dump}, {image, "--all", "--applets", kSimApplets, "--log",
                                                           dir.File("no-such-folder/updates.jsonl")}),
                                    Plain(), kBudget);
    EXPECT_EQ(noLog.exitCode, 73) << noLog.err;
    EXPECT_NE(noLog.err.find("cannot add to the log"), std::string::npos) << noLog.err;
    EXPECT_EQ(ReadFile(dump + "/state.json").find("\"gpnvm\": [false, true]"), std::string::npos);
}

// Every flash leaves its record, a single one too; a log that fails in the
// middle of a run (a full disk) ends the taking of printers, and the run
// names what went unrecorded.
TEST_F(Station, EveryFlashIsOnRecordOrTheRunSaysWhichIsNot)
{
    const std::string dump = dir.File("dump");
    const ChildRun single =
        RunChild(Sim({"--dump", dump}, {image, "--quiet", "--applets", kSimApplets, "--log", log}), Plain(), kBudget);
    EXPECT_EQ(single.exitCode, 0) << single.err;
    const std::vector<nlohmann::json> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"], "ok");
    EXPECT_EQ(lines[0]["image_sha256"], Sha256Of(image));
    EXPECT_EQ(lines[0]["bytes_written"], kImageBytes);

    const ChildRun noLog = RunChild(Sim({"--dump", dump}, {image, "--applets", kSimApplets, "--log",
                                                           dir.File("no-such-folder/updates.jsonl")}),
                                    Plain(), kBudget);
    EXPECT_EQ(noLog.exitCode, 73) << noLog.err;

    // Written, but not on record: the printer has its firmware, the run fails.
    const ChildRun full = RunChild(
        Sim({"--dump", dump}, {image, "--quiet", "--applets", kSimApplets, "--log", "/dev/full"}), Plain(), kBudget);
    EXPECT_EQ(full.exitCode, 73) << full.err;
    EXPECT_NE(full.err.find("(the update of /dev/ttyACM0 is not on record)"), std::string::npos) << full.err;
    EXPECT_NE(ReadFile(dump + "/state.json").find("\"gpnvm\": [false, true]"), std::string::npos);

    // --watch would go on for ever; with its log gone it takes no more
    // printers and ends once the running updates have.
    const ChildRun watch = RunChild(Sim({"--printers", "2"}, {image, "--watch", "--quiet", "--applets", kSimApplets,
                                                              "--log", "/dev/full"}),
                                    Plain(), kBudget);
    EXPECT_EQ(watch.exitCode, 73) << watch.err;
    EXPECT_NE(watch.err.find("taking no more printers"), std::string::npos) << watch.err;
    EXPECT_NE(watch.err.find("updates not on record in /dev/full: /dev/ttyACM"), std::string::npos) << watch.err;
}

TEST_F(Station, TwoProcessesShareOneLog)
{
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int i = 0; i < 2; ++i)
        runs.push_back(std::make_unique<ChildProcess>(
            Sim({"--printers", "4"}, {image, "--all", "--applets", kSimApplets, "--log", log}), Plain()));
    for (auto& run : runs)
        EXPECT_EQ(run->Wait(kBudget), 0) << run->Err();
    EXPECT_EQ(LogLines().size(), 8u);
}

// The replug case on each route: how the simulator presents the printers,
// how the log names the replugged one, and how the watch is ended (in USB
// mode the simulator leaves SIGINT to the terminal and passes SIGTERM on).
struct WatchRoute {
    const char* name;
    bool usb;
    const char* key;        // the log's field that names a printer
    const char* replugged;  // its value for printer 2, plugged back in
    int stopSignal;
    int exitCode;
};

void PrintTo(const WatchRoute& route, std::ostream* out)
{
    *out << route.name;
}

class StationWatch : public Station, public ::testing::WithParamInterface<WatchRoute> {};

// Printers plugged in one after another are each updated once; one that
// stays is left alone; an unplugged and replugged one is updated again.
TEST_P(StationWatch, UpdatesEachPrinterAsItComes)
{
    const WatchRoute& route = GetParam();
    const std::string control = dir.File("control");
    Args simOptions{"--printers", "2", "--control", control};
    Args cliOptions{image, "--watch", "--applets", kSimApplets, "--log", log};
    if (route.usb) {
        simOptions = Args{"--usb"} + simOptions;
        cliOptions = {Write("image.hex", HexPattern(12000, 7)), "--watch", "--log", log};
    }
    ChildProcess run(Sim(simOptions, cliOptions), Plain());
    ASSERT_TRUE(WaitForLines(2));
    std::this_thread::sleep_for(600ms);  // several looks: the two stay updated
    EXPECT_EQ(LogLines().size(), 2u);
    std::ofstream(control) << "unplug 2\n";
    std::this_thread::sleep_for(400ms);
    std::ofstream(control) << "plug 2\n";
    ASSERT_TRUE(WaitForLines(3));
    std::this_thread::sleep_for(600ms);  // and the replugged one is not updated twice
    run.Signal(route.stopSignal);
    EXPECT_EQ(run.Wait(kBudget), route.exitCode) << run.Err();
    // Through a pipe: one line per finished update, no status line.
    const std::string& out = run.Out();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_EQ(out.find("waiting for printers"), std::string::npos) << out;
    const std::vector<nlohmann::json> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2][route.key], route.replugged);
    EXPECT_EQ(lines[2]["result"], "ok");
}

INSTANTIATE_TEST_SUITE_P(Routes, StationWatch,
                         ::testing::Values(WatchRoute{"Samba", false, "port", "/dev/ttyACM2", SIGINT, 0},
                                           WatchRoute{"Usb", true, "usb_serial", "VRD5730-0001-2", SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<WatchRoute>& param) { return std::string(param.param.name); });

// The same on the USB route: a device unplugged in the middle of its update
// fails alone while the other one is updated.
TEST_F(Station, UsbWatchUnplugFailsOnlyThatDevice)
{
    const std::string hex = Write("image.hex", HexPattern(60000, 7));
    const std::string control = dir.File("control");
    ChildProcess run(Sim({"--usb", "--printers", "2", "--fault-printer", "2", "--pending-ms", "2", "--control", control},
                         {hex, "--watch", "--log", log}),
                     Plain());
    std::this_thread::sleep_for(500ms);
    std::ofstream(control) << "unplug 2\n";
    WaitForLines(2);
    // In USB mode the simulator leaves SIGINT to the terminal; SIGTERM it passes on.
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(kBudget), 143) << run.Err();
    const std::vector<nlohmann::json> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const nlohmann::json& line : lines)
        EXPECT_EQ(line["result"] == "ok", line["usb_serial"] == "VRD5730-0001") << line.dump();
}

// A production line's day in brief: printers plugged out and in a hundred
// times, each time after its update ended. Every update is on record as ok
// (no printer that came and went is a failure), and one Ctrl-C still ends
// the watch at once, with 0.
TEST_F(Station, WatchThroughAHundredReplugsRecordsEveryUpdateOk)
{
    const std::string control = dir.File("control");
    const std::string small = Write("small.bin", FirmwarePattern(8192, 5));
    ChildProcess run(Sim({"--printers", "4", "--control", control}, {small, "--watch", "--quiet", "--log", log}),
                     Plain());
    ASSERT_TRUE(WaitForLines(4)) << run.Err();
    constexpr int kCycles = 100;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int printer = cycle % 4 + 1;
        std::ofstream(control) << "unplug " << printer << "\n";
        std::ofstream(control) << "plug " << printer << "\n";
        ASSERT_TRUE(WaitForLines(std::size_t(5 + cycle))) << "cycle " << cycle << ": " << run.Err();
    }
    const auto stopAsked = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(kBudget), 0) << run.Err();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 10s);
    const std::vector<nlohmann::json> lines = LogLines();
    EXPECT_EQ(lines.size(), std::size_t(4 + kCycles));
    for (const nlohmann::json& line : lines)
        EXPECT_EQ(line["result"], "ok") << line.dump();
}

// The cable pulled in the middle of a write: that update is on record as
// failed, and the printer plugged back in (its chip kept power, its monitor
// its state) is updated at the first attempt.
TEST_F(Station, WatchReplugInTheMiddleOfAWriteFailsOnceThenSucceeds)
{
    const std::string control = dir.File("control");
    ChildProcess run(Sim({"--printers", "2", "--timing", "--control", control},
                         {image, "--watch", "--quiet", "--log", log}),
                     Plain());
    std::this_thread::sleep_for(1500ms);  // both printers well into their writes (a few seconds each)
    std::ofstream(control) << "unplug 2\n";
    std::this_thread::sleep_for(300ms);
    std::ofstream(control) << "plug 2\n";
    WaitForLines(3);
    std::this_thread::sleep_for(500ms);  // and nothing more comes
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(kBudget), 74) << run.Err();
    const std::vector<nlohmann::json> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u) << run.Err();
    int failed = 0;
    std::set<std::string> uniqueIds;
    for (const nlohmann::json& line : lines) {
        failed += line["result"] != "ok";
        uniqueIds.insert(line["chip_unique_id"].dump());
    }
    EXPECT_EQ(failed, 1) << "the update after the replug succeeds at once (the station never retries a printer)";
    EXPECT_EQ(uniqueIds.size(), 2u) << "the replugged printer is the same unit";
}

// Under --watch the first Ctrl-C lets the running update finish; the second stops it.
TEST_F(Station, WatchCtrlCOnceFinishesTwiceStops)
{
    for (const int interrupts : {1, 2}) {
        std::remove(log.c_str());
        ChildProcess run(Sim({"--timing"}, {image, "--watch", "--applets", kSimApplets, "--log", log}), Plain());
        std::this_thread::sleep_for(1s);  // the slow printer's write takes a few seconds
        run.Signal(SIGINT);
        if (interrupts == 2) {
            for (auto end = std::chrono::steady_clock::now() + kBudget;
                 run.Err().find("taking no more printers") == std::string::npos && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(20ms);
            run.Signal(SIGINT);
        }
        EXPECT_EQ(run.Wait(kBudget), interrupts == 1 ? 0 : 130) << run.Err();
        const std::vector<nlohmann::json> lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << interrupts;
        EXPECT_EQ(lines[0]["result"], interrupts == 1 ? "ok" : "stopped");
    }
}

}  // namespace
