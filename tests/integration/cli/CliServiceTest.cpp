// verdane-cli's service commands end to end against the simulated printer:
// info and list --json tell the simulator's state, verify and read and
// flash --dry-run leave its flash controller's write, erase, lock and GPNVM
// counts at none, flash --reset restarts the chip into its flash, and
// --trace writes every command and reply, naming the failing one.
#include "ChildProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Folder holding the built programs; every run starts verdane-sim from here and hands it
// verdane-cli from the same place.
const std::string kBin = VERDANE_BIN_DIR;
const std::string kSimApplets = VERDANE_SIM_APPLET_DIR;
// Size of the default image; verify, dry-run and reset checks compare the first kImageBytes of the
// dumped flash with it, and the verify message quotes the number as "100000 bytes".
constexpr std::size_t kImageBytes = 100000;
// FirmwarePattern with the same length and seed gives the same bytes, so a flash file built here
// equals image.bin byte for byte.
constexpr std::uint32_t kSeed = 4242;
// The exact text the simulator's state.json holds when no write, erase, lock or GPNVM command
// reached the flash controller; tests search for it as a substring, so its spacing and key order
// must match the dump exactly.
const char* const kNoChanges = "\"flash_commands\": {\"write\": 0, \"erase\": 0, \"lock\": 0, \"gpnvm\": 0}";

// Gives each test its own TempFolder, an image already written in it, and a dump folder path for
// the simulator's --dump.
class Service : public ::testing::Test {
protected:
    TempFolder dir;
    std::string image;

    // Runs before every test, so `image` and "@image.bin" always name an existing regular file;
    // the failure table relies on that, since "@image.bin/out.bin" then sits under a file and
    // cannot be written.
    void SetUp() override { image = Write("image.bin", FirmwarePattern(kImageBytes, kSeed)); }

    // A failed write is only a non-fatal expectation; the path is still returned, so the test goes
    // on and fails later at the point that needs the file.
    std::string Write(const char* name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
        return path;
    }
    // Only a path: nothing is created here, the simulator fills it when given --dump.
    std::string Dump() const { return dir.File("dump"); }
    // With "" this reads the one-printer dump; multi-printer runs pass "/printer-N", so their
    // state sits in Dump()/printer-N/state.json. Parsing throws if the file is missing or not
    // JSON.
    nlohmann::json State(const std::string& printer = "") const
    {
        return nlohmann::json::parse(ReadFile(Dump() + printer + "/state.json"));
    }

    // verdane-sim SIM_ARGS -- verdane-cli CLI_ARGS
    ChildRun UnderSim(const Args& simArgs, const Args& cliArgs, ChildOptions options = {}) const
    {
        // The preload variable is cleared so neither child inherits whatever library the test
        // runner preloads.
        options.env["LD_PRELOAD"] = std::nullopt;
        options.noInput = true;
        // The simulator's arguments come first, then "--" and verdane-cli with its own; the whole
        // run is bounded at two minutes.
        return RunChild(Args{kBin + "/verdane-sim"} + simArgs + Args{"--", kBin + "/verdane-cli"} + cliArgs, options,
                        std::chrono::minutes(2));
    }
    // Several verdane-cli runs in one simulator run: a shell script, with
    // $CLI for the program.
    ChildRun Script(const Args& simArgs, const std::string& script) const
    {
        // All commands in the script share one simulator run, so state left by one command (a
        // failed flash, say) is what the next one sees.
        ChildOptions options;
        options.env["CLI"] = kBin + "/verdane-cli";
        options.env["LD_PRELOAD"] = std::nullopt;
        options.noInput = true;
        // Three minutes, one more than UnderSim, since the script runs several commands in turn.
        return RunChild(Args{kBin + "/verdane-sim"} + simArgs + Args{"--", "/bin/sh", "-c", script}, options,
                        std::chrono::minutes(3));
    }
    // "@name/rest" stands for the file name in the test's folder, then rest.
    std::string Resolve(const std::string& text) const
    {
        // Example: "@image.bin/out.bin" becomes dir.File("image.bin") + "/out.bin"; the name stops
        // at "/" because the class has no slash. Text with no "@" comes back unchanged.
        std::string resolved;
        std::smatch match;
        std::string rest = text;
        // Each match appends the text before it plus the resolved path and continues on the
        // remainder, so several "@" names in one string are all replaced.
        while (std::regex_search(rest, match, std::regex(R"(@([A-Za-z0-9._-]+))"))) {
            resolved += match.prefix().str() + dir.File(match[1].str());
            rest = match.suffix().str();
        }
        return resolved + rest;
    }
};

// Turns the dump's per-region booleans into the indices that are true, e.g. [false, true, true,
// false] gives {1, 2}, the form info prints as locked_regions.
std::vector<std::uint32_t> Locked(const nlohmann::json& state)
{
    std::vector<std::uint32_t> regions;
    for (std::uint32_t region = 0; region < state["locked"].size(); ++region)
        if (state["locked"][region].get<bool>())
            regions.push_back(region);
    return regions;
}

// The chip's facts as the simulator holds them, for each kind of chip and
// state; and the JSON has exactly the documented keys.
struct InfoCase {
    // Sim arguments plus the values info must report; the region count follows as flashBytes /
    // regionBytes.
    const char* name;
    Args simArgs;
    const char* chip;
    std::uint32_t flashBytes, pageBytes, regionBytes;
};

// In the third row 512 KiB / 8192 gives 64 regions, so 40 and 63 lie past index 31; in the fourth,
// --lock-region-size makes 128 KiB / 16384 = 8 regions.
const InfoCase kInfo[] = {
    {"Sam4s4Erased", {"--chip", "sam4s4"}, "AT91SAM4S4C", 256 * 1024, 512, 8192},
    {"Sam3s8LockedAndBooting", {"--chip", "sam3s8", "--locked", "0,3,15", "--boot-from-flash"}, "AT91SAM3S8C",
     512 * 1024, 256, 32768},
    {"Sam4s8PastTheFirstLockWord", {"--chip", "sam4s8", "--locked", "2,40,63", "--unique-id",
                                    "00112233445566778899aabbccddeeff"}, "AT91SAM4S8C", 512 * 1024, 512, 8192},
    {"Sam4s2OtherRegions", {"--chip", "sam4s2", "--lock-region-size", "16384", "--locked", "1"}, "AT91SAM4S2C",
     128 * 1024, 512, 16384},
};

class Info : public Service, public testing::WithParamInterface<InfoCase> {};

TEST_P(Info, JsonEqualsTheChipsStateAndChangesNothing)
{
    const InfoCase& c = GetParam();
    // --dump is added so the test can compare the printed facts with the simulator's own state
    // afterwards.
    const ChildRun run = UnderSim(c.simArgs + Args{"--dump", Dump()}, {"info", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Checked before parsing so that bad output fails with the text shown rather than with a parse
    // exception.
    ASSERT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    // ordered_json keeps the keys in printed order, so the key list below checks their order as
    // well as their set.
    const nlohmann::ordered_json info = nlohmann::ordered_json::parse(run.out);
    const nlohmann::json state = State();
    std::vector<std::string> keys;
    for (const auto& item : info.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"chip", "chip_id", "unique_id", "flash_bytes", "page_bytes",
                                              "lock_region_bytes", "locked_regions", "boot_from_flash",
                                              "security_bit"}));
    EXPECT_EQ(info["chip"], c.chip);
    // "0x" plus eight uppercase hex digits plus the terminator needs 11 bytes, well inside 16.
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", state["cidr"].get<std::uint32_t>());
    EXPECT_EQ(info["chip_id"], id);
    EXPECT_EQ(info["unique_id"].get<std::string>(), state["unique_id"].get<std::string>());
    EXPECT_EQ(info["flash_bytes"], c.flashBytes);
    EXPECT_EQ(info["page_bytes"], c.pageBytes);
    EXPECT_EQ(info["lock_region_bytes"], c.regionBytes);
    EXPECT_EQ(info["locked_regions"].get<std::vector<std::uint32_t>>(), Locked(state));
    // The test maps GPNVM bit 1 to boot_from_flash and bit 0 to the security bit.
    EXPECT_EQ(info["boot_from_flash"].get<bool>(), state["gpnvm"][1].get<bool>());
    EXPECT_EQ(info["security_bit"].get<bool>(), state["gpnvm"][0].get<bool>());
    // Reading the chip's facts must not have sent any changing command to the flash controller.
    EXPECT_NE(ReadFile(Dump() + "/state.json").find(kNoChanges), std::string::npos) << ReadFile(Dump() + "/state.json");
}

INSTANTIATE_TEST_SUITE_P(Table, Info, testing::ValuesIn(kInfo), [](const auto& p) { return std::string(p.param.name); });

TEST_F(Service, InfoTableIsShortAndPlain)
{
    // Plain output pads each name to 19 characters ("chip" plus 15 spaces), lists locked regions
    // separated by spaces and prints booleans as yes or no; 128 KiB with 16384-byte regions gives
    // 8 regions.
    const ChildRun run = UnderSim({"--chip", "sam3s2", "--locked", "1,2", "--unique-id",
                                   "56524453494d00000000000000000001"},
                                  {"info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "chip               AT91SAM3S2C\n"
                       "chip_id            0x28AA0760\n"
                       "unique_id          56524453494d00000000000000000001\n"
                       "flash_bytes        131072\n"
                       "page_bytes         256\n"
                       "lock_region_bytes  16384\n"
                       "locked_regions     1 2\n"
                       "boot_from_flash    no\n"
                       "security_bit       no\n");
}

// Every printer of a run its own identifier, the same one again next time.
TEST_F(Service, InfoOfEachPrinterHasItsOwnUniqueId)
{
    std::set<std::string> ids;
    // Four separate simulator runs, each asking about one port of a four-printer bus; four
    // distinct ids mean each printer has its own.
    for (int printer = 0; printer < 4; ++printer) {
        const ChildRun run = UnderSim({"--printers", "4"}, {"info", "--json", "--port",
                                                            "/dev/ttyACM" + std::to_string(printer)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ids.insert(nlohmann::json::parse(run.out)["unique_id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 4u);
    // A fresh run must hand out an id already seen, so the ids are the same from run to run, not
    // newly random.
    const ChildRun again = UnderSim({"--printers", "4"}, {"info", "--json", "--port", "/dev/ttyACM0"});
    EXPECT_TRUE(ids.contains(nlohmann::json::parse(again.out)["unique_id"].get<std::string>()));
}

// err is the whole expected stderr after Resolve; nullptr means only that stderr is one line.
struct FailureCase {
    const char* name;
    Args simArgs;
    Args cliArgs;
    int exitCode;
    const char* err;
};

// Command-line refusals exit 64, oversized reads and images 65, a missing port 69, output that
// cannot be written 73 and device failures 74; 131073 is one byte more than the 131072-byte flash
// of that chip.
const FailureCase kFailures[] = {
    {"InfoOnAPortThatIsNotThere", {"--chip", "sam4s4"}, {"info", "--port", "/dev/ttyACM7"}, 69,
     "verdane-cli: cannot open /dev/ttyACM7: No such file or directory\n"},
    {"InfoOfAnUnknownChip", {"--cidr", "0x12345678"}, {"info"}, 74,
     "verdane-cli: cannot read the chip on /dev/ttyACM0: its chip id 0x12345678 is not one of a chip this tool "
     "knows\n"},
    {"InfoWithAHungFlashController", {"--flash-busy-from", "1"}, {"info"}, 74,
     "verdane-cli: read of the flash descriptor failed: the flash controller stays busy\n"},
    {"ReadMoreThanTheFlash", {"--chip", "sam3s2"}, {"read", "@out.bin", "--size", "131073"}, 65,
     "verdane-cli: cannot read 131073 bytes: the AT91SAM3S2C's flash holds 131072\n"},
    {"ReadIntoAFolderThatCannotBe", {"--chip", "sam3s2"}, {"read", "@image.bin/out.bin", "--size", "16"}, 73,
     "verdane-cli: cannot write @image.bin/out.bin: the file or its folder cannot be written; nothing was kept\n"},
    {"VerifyAFileLargerThanTheFlash", {"--chip", "sam3s2"}, {"verify", "@big.bin"}, 65,
     "verdane-cli: cannot use @big.bin: the image of 131073 bytes does not fit the 131072-byte flash\n"},
    {"ResetOnTheUsbRoute", {"--chip", "sam4s4"}, {"flash", "@image.bin", "--reset", "--route", "usb"}, 64,
     "verdane-cli: wrong command line: --reset resets a chip through its ROM monitor: it cannot go with --route "
     "usb\n"},
    {"ResetOfADryRun", {"--chip", "sam4s4"}, {"flash", "@image.bin", "--reset", "--dry-run"}, 64,
     "verdane-cli: wrong command line: --dry-run writes nothing, so there is no new firmware to --reset into: give "
     "one of them\n"},
    {"TraceThatCannotBeWritten", {"--chip", "sam4s4"}, {"info", "--trace", "@image.bin/trace.txt"}, 73, nullptr},
};

class Failures : public Service, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ExitWithTheirCodeAndOneLine)
{
    // Written for every row though only the verify row uses it: 131073 bytes, one past 128 KiB.
    Write("big.bin", FirmwarePattern(131073, 1));
    Args cli;
    // Each argument is resolved so "@..." reaches the program as a real path; the expected message
    // is resolved the same way before comparing.
    for (const std::string& arg : GetParam().cliArgs)
        cli.push_back(Resolve(arg));
    const ChildRun run = UnderSim(GetParam().simArgs + Args{"--dump", Dump()}, cli);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    if (GetParam().err)
        EXPECT_EQ(run.err, Resolve(GetParam().err));
    else
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // No failing row may leave out.bin behind; the unwritable row targets a path under image.bin,
    // so out.bin in the folder must not appear either.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin"))) << "nothing written";
    // Even the failed runs must dump a state showing no changing command, including the one whose
    // port does not exist.
    EXPECT_NE(ReadFile(Dump() + "/state.json").find(kNoChanges), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, Failures, testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

// Equal: 0; one byte different: 1 and its offset; either way nothing written.
TEST_F(Service, VerifyComparesAndWritesNothing)
{
    const std::string flash = Write("flash.bin", FirmwarePattern(kImageBytes, kSeed));
    // Verify must work with every region locked: it only reads.
    ChildRun equal = UnderSim({"--chip", "sam4s4", "--flash", flash, "--locked", "all", "--dump", Dump()},
                              {"verify", image});
    EXPECT_EQ(equal.exitCode, 0) << equal.err;
    EXPECT_NE(equal.out.find("the flash holds the 100000 bytes of image.bin"), std::string::npos) << equal.out;
    EXPECT_NE(ReadFile(Dump() + "/state.json").find(kNoChanges), std::string::npos);

    std::string other = FirmwarePattern(kImageBytes, kSeed);
    // XOR with 0x10 changes one bit of one byte, so the first difference must be reported at
    // exactly offset 70000 and the exit code is 1.
    other[70000] = char(other[70000] ^ 0x10);
    const std::string different = Write("different.bin", other);
    ChildRun differs = UnderSim({"--chip", "sam4s4", "--flash", flash, "--dump", Dump()}, {"verify", different});
    EXPECT_EQ(differs.exitCode, 1) << differs.err;
    EXPECT_NE(differs.err.find("the flash differs from " + different + ": first at offset 70000"), std::string::npos)
        << differs.err;
    EXPECT_NE(ReadFile(Dump() + "/state.json").find(kNoChanges), std::string::npos);
    // After both runs the dumped flash still starts with the original pattern, so verify wrote
    // nothing.
    EXPECT_EQ(ReadFile(Dump() + "/flash.bin").substr(0, kImageBytes), FirmwarePattern(kImageBytes, kSeed));
}

// A production line's audit: after a station run in which one printer's
// update failed, verify --all finds that one different and says so in the
// log; the exit code is 1.
TEST_F(Service, VerifyAllFindsThePrinterThatDiffers)
{
    const std::string log = dir.File("audit.jsonl");
    // Printer 2 gets a stuck page, so its part of flash --all fails; the shell echoes verify's own
    // exit code, since the script's status is echo's.
    const ChildRun run = Script({"--printers", "3", "--fault-printer", "2", "--stuck-page", "30", "--dump", Dump()},
                                "$CLI flash " + image + " --all --quiet; $CLI verify " + image + " --all --log " +
                                    log + "; echo verify=$?");
    ASSERT_NE(run.out.find("verify=1"), std::string::npos) << run.out << run.err;
    std::ifstream in(log);
    // Log lines are keyed by port, so their order does not matter; a port logged twice would
    // collapse and fail the count of three.
    std::map<std::string, nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json json = nlohmann::json::parse(line);
        lines[json["port"].get<std::string>()] = json;
    }
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& [port, line] : lines) {
        EXPECT_EQ(line["action"], "verify");
        EXPECT_EQ(line["bytes_written"], 0);
        // Ports count from 0 and printers from 1, so the faulty printer 2 is /dev/ttyACM1.
        EXPECT_EQ(line["exit_code"], port == "/dev/ttyACM1" ? 1 : 0) << port;
    }
    EXPECT_NE(lines["/dev/ttyACM1"]["reason"].get<std::string>().find("first at offset"), std::string::npos);
}

// The whole flash, or its first bytes: what the simulator holds, and no
// command that changes anything.
TEST_F(Service, ReadWritesTheFlashWhole)
{
    const std::string flash = Write("flash.bin", FirmwarePattern(kImageBytes, kSeed));
    const std::string out = dir.File("out.bin");
    // No --size: the whole flash is read, the chip's full 256 KiB, though only 100000 bytes were
    // preloaded.
    const ChildRun all = UnderSim({"--chip", "sam3s4", "--old-firmware", "--flash", flash, "--dump", Dump()},
                                  {"read", out});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_TRUE(ReadFile(out) == ReadFile(Dump() + "/flash.bin")) << "the whole flash";
    EXPECT_EQ(ReadFile(out).size(), 256u * 1024);
    EXPECT_NE(all.out.find("\nread 100%\n"), std::string::npos) << all.out;
    EXPECT_NE(ReadFile(Dump() + "/state.json").find(kNoChanges), std::string::npos);

    // With --size 1000 and -q, stdout stays empty and out.bin is replaced by just the first 1000
    // bytes.
    const ChildRun first = UnderSim({"--chip", "sam3s4", "--flash", flash}, {"read", out, "--size", "1000", "-q"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(ReadFile(out), FirmwarePattern(kImageBytes, kSeed).substr(0, 1000));
}

// A read cut off leaves the file as it was.
TEST_F(Service, ReadThatFailsKeepsTheOldFile)
{
    const std::string out = Write("out.bin", "old contents");
    // The device is unplugged partway through the read; exit 74, and the file must still hold its
    // old contents.
    const ChildRun run = UnderSim({"--chip", "sam4s4", "--unplug-after", "8"}, {"read", out});
    EXPECT_EQ(run.exitCode, 74) << run.err;
    EXPECT_EQ(ReadFile(out), "old contents");
}

// Up to the first write, then nothing: the flash, its locks and the boot bit
// as they were; the same image is then written by a real update.
TEST_F(Service, DryRunStopsBeforeTheFirstChange)
{
    const ChildRun dry = UnderSim({"--chip", "sam4s8", "--old-firmware", "--boot-from-flash", "--dump", Dump()},
                                  {"flash", image, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("dry run: the update would start; nothing was written"), std::string::npos) << dry.out;
    const nlohmann::json state = State();
    EXPECT_NE(ReadFile(Dump() + "/state.json").find(kNoChanges), std::string::npos);
    // The test expects all 64 regions of this chip (512 KiB / 8192) locked before and after: a dry
    // run unlocks none.
    EXPECT_EQ(Locked(state).size(), 64u) << "every region still locked";
    EXPECT_TRUE(state["gpnvm"][1].get<bool>()) << "the boot bit as it was";

    // An image the update would refuse is refused by the dry run too.
    const std::string hex = Write("image.hex", HexPattern(1000, 3));
    // On the samba route this hex image is refused with 65, as a real update would refuse it.
    EXPECT_EQ(UnderSim({"--chip", "sam4s4"}, {"flash", hex, "--dry-run", "--route", "samba"}).exitCode, 65);
    // On the USB route: the device opened and the file checked, nothing sent.
    const ChildRun usb = UnderSim({"--usb", "--dump", Dump()}, {"flash", hex, "--dry-run"});
    EXPECT_EQ(usb.exitCode, 0) << usb.err;
    // The USB dry run leaves the simulator's received file empty: nothing was sent.
    EXPECT_EQ(ReadFile(Dump() + "/received.bin"), "");
}

// After the update the chip is reset, starts its flash, and its monitor is
// gone; with --all every printer is.
TEST_F(Service, ResetStartsTheNewFirmware)
{
    const ChildRun one = UnderSim({"--chip", "sam4s4", "--dump", Dump()}, {"flash", image, "--reset"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find("the chip was reset: the printer starts its new firmware"), std::string::npos) << one.out;
    nlohmann::json state = State();
    // One reset, the chip running its firmware, and the boot bit set so it boots from flash.
    EXPECT_EQ(state["resets"], 1);
    EXPECT_EQ(state["running"], "firmware");
    EXPECT_TRUE(state["gpnvm"][1].get<bool>());
    EXPECT_EQ(ReadFile(Dump() + "/flash.bin").substr(0, kImageBytes), FirmwarePattern(kImageBytes, kSeed));

    const std::string log = dir.File("log.jsonl");
    const ChildRun all = UnderSim({"--printers", "2", "--dump", Dump()},
                                  {"flash", image, "--all", "--reset", "--log", log});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // With several printers each has its own dump folder, and each must have been reset once.
    for (const char* printer : {"/printer-1", "/printer-2"}) {
        EXPECT_EQ(State(printer)["running"], "firmware") << printer;
        EXPECT_EQ(State(printer)["resets"], 1) << printer;
    }
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        EXPECT_EQ(nlohmann::json::parse(line)["reset"], true) << line;

    // A forced image that cannot start never boots: no reset either.
    const std::string text = Write("text.bin", std::string(1000, 'x'));
    const ChildRun forced = UnderSim({"--chip", "sam4s4", "--dump", Dump()}, {"flash", text, "--force", "--reset"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("the chip was not reset"), std::string::npos) << forced.out;
    // State() reads this third run's dump, which replaced the earlier ones.
    EXPECT_EQ(State()["resets"], 0);
}

// --watch with --reset: each printer updated once and reset, gone from the
// bus afterwards; put back into update mode (plugged in again) it is updated
// again; one Ctrl-C ends the run.
TEST_F(Service, WatchWithResetUpdatesEachPrinterOnce)
{
    const std::string log = dir.File("watch.jsonl"), control = dir.File("control");
    ChildOptions options;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.noInput = true;
    // Runs in the background so the test can watch the log and talk to the simulator through its
    // control file while --watch keeps going.
    ChildProcess run(Args{kBin + "/verdane-sim", "--printers", "2", "--control", control, "--dump", Dump(), "--",
                          kBin + "/verdane-cli", "flash", image, "--watch", "--reset", "--quiet", "--log", log},
                     options);
    // Counts log lines that report a reset, one per completed update.
    const auto lines = [&] {
        std::ifstream in(log);
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += nlohmann::json::parse(line)["reset"] == true;
        return count;
    };
    // Polls every 50 ms for up to two minutes; false means the count was never reached.
    const auto waitForLines = [&](std::size_t count) {
        for (auto end = std::chrono::steady_clock::now() + 2min; std::chrono::steady_clock::now() < end;) {
            if (lines() >= count)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(waitForLines(2));
    // The control line puts printer 1 back into update mode, as if plugged in again; opening the
    // stream truncates the file first.
    std::ofstream(control) << "plug 1\n";
    ASSERT_TRUE(waitForLines(3));
    // Leaves the watch loop time for several scans; the count must stay at three, so no printer is
    // updated twice.
    std::this_thread::sleep_for(600ms);  // several looks: no printer is updated twice
    EXPECT_EQ(lines(), 3u);
    run.Signal(SIGINT);
    // One SIGINT must end the run with exit 0; printer 1 was then reset twice, printer 2 once.
    EXPECT_EQ(run.Wait(2min), 0) << run.Err();
    EXPECT_EQ(State("/printer-1")["resets"], 2);
    EXPECT_EQ(State("/printer-2")["resets"], 1);
    for (const char* printer : {"/printer-1", "/printer-2"})
        EXPECT_EQ(State(printer)["running"], "firmware") << printer;
}

// One object per printer with the documented keys, the identifiers the
// simulator's; on the USB route the serial and the busy state.
TEST_F(Service, ListJsonNamesEachPrinter)
{
    // The comma-separated chips go to the printers in order: the first on /dev/ttyACM0, the second
    // on /dev/ttyACM1.
    const ChildRun samba = UnderSim({"--printers", "2", "--chip", "sam4s4,sam3s2", "--dump", Dump()},
                                    {"list", "--json"});
    ASSERT_EQ(samba.exitCode, 0) << samba.err;
    const nlohmann::json list = nlohmann::json::parse(samba.out);
    ASSERT_EQ(list.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const nlohmann::json& entry = list[i];
        const std::string port = entry["port"];
        // Port digit plus one names the dump folder: "/dev/ttyACM1" gives '1' - '0' + 1 = 2,
        // "/printer-2". This works only for one-digit port numbers.
        const std::string printer = "/printer-" + std::to_string(port.back() - '0' + 1);
        EXPECT_EQ(entry["route"], "samba");
        EXPECT_EQ(entry["chip"], port == "/dev/ttyACM0" ? "AT91SAM4S4C" : "AT91SAM3S2C");
        EXPECT_EQ(entry["chip_unique_id"], State(printer)["unique_id"]);
        EXPECT_TRUE(entry["usb_path"].is_string()) << entry;
        EXPECT_EQ(entry["busy"], false);
        EXPECT_FALSE(entry.contains("error"));
    }

    // --busy makes the USB device in use elsewhere: it is still listed, with busy true and an
    // error text.
    const ChildRun usb = UnderSim({"--usb", "--busy"}, {"list", "--json"});
    ASSERT_EQ(usb.exitCode, 0) << usb.err;
    const nlohmann::json device = nlohmann::json::parse(usb.out).at(0);
    EXPECT_EQ(device["route"], "usb");
    EXPECT_EQ(device["usb_serial"], "VRD5730-0001");
    EXPECT_TRUE(device["device"].get<std::string>().starts_with("/dev/bus/usb/")) << device << ": as the log names it";
    EXPECT_TRUE(device["usb_path"].is_string()) << device;
    EXPECT_EQ(device["busy"], true);
    EXPECT_EQ(device["error"], "in use by another program");
}

// Each line: seconds, route, device, direction, text; the seconds never go back.
struct TraceLine {
    double seconds;
    std::string route, device, direction, text;
};

// The header must start the file (rfind at 0); each later line splits on whitespace into four
// fields, and the text is the rest with leading blanks dropped.
std::vector<TraceLine> ReadTrace(const std::string& path)
{
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("# verdane protocol trace by verdane-cli", 0), 0u) << line;
    double last = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TraceLine t;
        fields >> t.seconds >> t.route >> t.device >> t.direction;
        std::getline(fields >> std::ws, t.text);
        EXPECT_TRUE(t.direction == ">" || t.direction == "<" || t.direction == "#") << line;
        // last starts at 0, so a negative time fails too, and each later time must be at least the
        // one before.
        EXPECT_GE(t.seconds, last) << line;
        last = t.seconds;
        lines.push_back(t);
    }
    return lines;
}

// Matches the whole text exactly, not a substring.
bool Has(const std::vector<TraceLine>& lines, const std::string& direction, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const TraceLine& l) { return l.direction == direction && l.text == text; });
}

// A failed update's trace: the applet's status word as the chip answered
// it, right after the command that read it, and the step it failed.
TEST_F(Service, TraceOfAFailedUpdateNamesTheCommandAndTheChipsReply)
{
    const std::string trace = dir.File("trace.txt");
    // A stuck first page makes the first write fail; exit 74.
    const ChildRun run = UnderSim({"--chip", "sam4s4", "--stuck-page", "0"}, {"flash", image, "--trace", trace, "-q"});
    ASSERT_EQ(run.exitCode, 74) << run.err;
    const std::vector<TraceLine> lines = ReadTrace(trace);
    ASSERT_GE(lines.size(), 10u);
    for (const TraceLine& line : lines) {
        EXPECT_EQ(line.route, "samba");
        EXPECT_EQ(line.device, "/dev/ttyACM0");
    }
    EXPECT_TRUE(Has(lines, ">", "N#"));
    EXPECT_TRUE(Has(lines, "<", "word 0x28AB09E0")) << "the chip id";
    EXPECT_TRUE(Has(lines, "#", "failed: write at offset 0: applet status 2"));
    // The status read just before the note: the command and the chip's answer.
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const TraceLine& l) { return l.direction == "#" &&
                                                                                          l.text.starts_with("failed"); });
    // At least two lines must precede the failure note, so the two steps back below stay in range.
    ASSERT_GE(failed - lines.begin(), 2);
    // Right before the note: the command that read the applet's status word, then the chip's
    // answer 2, the same status the note names.
    EXPECT_EQ((failed - 2)->text, "w20000844,#");
    EXPECT_EQ((failed - 1)->text, "word 0x00000002");
    // Blocks by their length and checksum, never whole.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const TraceLine& l) {
        // Block sends are traced as their command with a byte count and an eight-digit uppercase
        // crc32, never as the data itself.
        return std::regex_match(l.text, std::regex(R"(S20000800,[0-9A-F]+# \+[0-9]+ bytes crc32 0x[0-9A-F]{8})"));
    }));
}

// A silent device: the trace says what came instead of an answer.
TEST_F(Service, TraceNamesAnAnswerThatNeverCame)
{
    const std::string trace = dir.File("trace.txt");
    // The simulator stops answering partway through info; the trace must record the missing answer
    // as an error in the reply direction.
    const ChildRun run = UnderSim({"--chip", "sam4s4", "--silent-from", "3"}, {"info", "--trace", trace});
    EXPECT_EQ(run.exitCode, 74) << run.err;
    const std::vector<TraceLine> lines = ReadTrace(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const TraceLine& l) {
        return l.direction == "<" && l.text == "error the device did not answer in time";
    })) << ReadFile(trace);
}

// The USB route: each write with its length and checksum, what the device
// did with it, and how the transfer ended.
TEST_F(Service, TraceOfTheUsbRoute)
{
    const std::string hex = Write("image.hex", HexPattern(20000, 5));
    const std::string trace = dir.File("usb.txt");
    // The device is unplugged partway through the transfer; every trace line must be on the usb
    // route.
    const ChildRun run = UnderSim({"--usb", "--unplug-after", "3000"}, {"flash", hex, "--trace", trace, "-q"});
    EXPECT_EQ(run.exitCode, 74) << run.err;
    const std::vector<TraceLine> lines = ReadTrace(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const TraceLine& l) { return l.route == "usb"; }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const TraceLine& l) {
        // Each USB write is traced as 64 bytes with its crc32.
        return l.direction == ">" && std::regex_match(l.text, std::regex(R"(write 64 bytes crc32 0x[0-9A-F]{8})"));
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const TraceLine& l) {
        // The transfer's end is a failure note telling after how much the device went away.
        return l.direction == "#" && l.text.starts_with("failed: the device went away after ");
    })) << ReadFile(trace);
}

}  // namespace
