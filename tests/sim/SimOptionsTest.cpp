// verdane-sim's command line turned into a device configuration.
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds argv the way main receives it and runs both stages. Any value from ParseOptions means
// parsing stopped, and nullopt is returned without calling MakeConfig, so `why` is only ever
// filled by MakeConfig.
std::optional<sim::SimConfig> Parse(std::vector<std::string> arguments, std::string* why)
{
    arguments.insert(arguments.begin(), "verdane-sim");
    // The pointers point into the strings held by `arguments`. Nothing is inserted into that
    // vector after this loop, so they stay valid through both calls.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    sim::SimOptions options;
    if (sim::ParseOptions(int(argv.size()), argv.data(), options))
        return std::nullopt;
    return sim::MakeConfig(options, why);
}

// Appends --pty so that every case has a mode to run in, since these tests give no command after
// "--". A chip alone is among the command lines the program rejects.
sim::SimConfig ParseOk(std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), {"--pty"});
    std::string why;
    const std::optional<sim::SimConfig> config = Parse(arguments, &why);
    EXPECT_TRUE(config.has_value()) << why;
    // On failure the EXPECT above has already reported `why`. A default SimConfig is returned so
    // that the caller's own checks run and fail too.
    return config.value_or(sim::SimConfig{});
}

// Chip names match in any case and are stored in lower case: "SAM4S8" gives "sam4s8". Adding
// --chip-version 1 and --chip-ext turns sam4s8's 0x28AC0AE0 into 0xA8AC0AE1. An explicit --cidr is
// taken as given, even with --chip-version after it.
TEST(SimOptions, ChipAndItsId)
{
    const struct {
        std::vector<std::string> arguments;
        const char* chip;
        std::uint32_t cidr;
    } cases[] = {
        {{"--chip", "sam3s4"}, "sam3s4", 0x28A00960},
        {{"--chip", "SAM4S8"}, "sam4s8", 0x28AC0AE0},
        {{"--chip", "sam4s8", "--chip-version", "1", "--chip-ext"}, "sam4s8", 0xA8AC0AE1},
        {{"--chip", "sam4s8", "--cidr", "0x12345678", "--chip-version", "3"}, "sam4s8", 0x12345678},
    };
    for (const auto& c : cases) {
        const sim::SimConfig config = ParseOk(c.arguments);
        // ASSERT returns from the whole test, so a chip that does not resolve also ends the
        // remaining cases, rather than leading to a null dereference below.
        ASSERT_NE(config.chip, nullptr);
        EXPECT_STREQ(config.chip->name, c.chip);
        EXPECT_EQ(config.cidr, c.cidr);
    }
}

// "all" expands to every lock region of the chip, which is eight for sam3s2 (0 to 7). A list keeps
// the indices it names, in order. Without --locked the list is empty.
TEST(SimOptions, LockedRegions)
{
    EXPECT_EQ(ParseOk({"--chip", "sam3s2", "--locked", "all"}).lockedRegions,
              (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ParseOk({"--chip", "sam3s2", "--locked", "1,7"}).lockedRegions, (std::vector<std::uint32_t>{1, 7}));
    EXPECT_TRUE(ParseOk({"--chip", "sam3s2"}).lockedRegions.empty());
}

// Each fault option's number lands unchanged in its optional field. An option that is not given
// leaves its field empty.
TEST(SimOptions, MonitorFaults)
{
    const sim::SimConfig config =
        ParseOk({"--chip", "sam4s4", "--silent-from", "3", "--garbage-from", "4", "--unplug-after", "5"});
    EXPECT_EQ(config.monitorFaults.silentFrom, 3u);
    EXPECT_EQ(config.monitorFaults.garbageFrom, 4u);
    EXPECT_EQ(config.monitorFaults.unplugAfter, 5u);
    EXPECT_FALSE(ParseOk({"--chip", "sam4s4"}).monitorFaults.unplugAfter.has_value());
}

// --applet-fail repeats, adding one failure each time in command-line order. Its value is
// command[:arg0]=status, where command is a name or a number and status may be hex. --zero-buffer
// and --zero-region-size take no value, since the next token is another option.
TEST(SimOptions, AppletFaults)
{
    const sim::SimConfig config =
        ParseOk({"--chip", "sam4s4", "--applet-fail", "unlock:3=4", "--applet-fail", "init=7", "--applet-fail",
                 "6=0x0F", "--write-limit", "1000", "--zero-buffer", "--zero-region-size", "--applet-sector", "8192",
                 "--flip-bit", "0x1234"});
    const std::vector<sim::AppletFailure>& failures = config.appletFaults.failures;
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].command, sim::kCommandUnlock);
    EXPECT_EQ(failures[0].arg0, 3u);
    EXPECT_EQ(failures[0].status, 4u);
    EXPECT_EQ(failures[1].command, sim::kCommandInit);
    // Without ":arg0" the failure matches the command whatever its first argument is, so arg0
    // stays empty.
    EXPECT_FALSE(failures[1].arg0.has_value());
    EXPECT_EQ(failures[1].status, 7u);
    // A bare number is accepted as the command: 6 maps to the same constant as the GPNVM command.
    EXPECT_EQ(failures[2].command, sim::kCommandGpnvm);
    EXPECT_EQ(failures[2].status, 0x0Fu);
    EXPECT_EQ(config.appletFaults.writeLimit, 1000u);
    EXPECT_TRUE(config.appletFaults.zeroBufferSize);
    EXPECT_TRUE(config.appletFaults.zeroRegionSize);
    EXPECT_EQ(config.appletFaults.sectorFill, 8192u);
    EXPECT_EQ(config.appletFaults.flipBitAt, 0x1234u);
}

// Every option that takes a value leaves the `--` and the command after it alone.
TEST(SimOptions, CommandAfterTheOptions)
{
    // parsed.command must hold everything after "--", including "--quiet", which belongs to the
    // command. The repeated --applet-fail checks that a second value option does not shift the
    // split either.
    const std::vector<std::string> before[] = {
        {"--applet-fail", "write=2"},
        {"--applet-fail", "write=2", "--applet-fail", "lock:1=4"},
        {"--locked", "all"},
        {"--write-limit", "100"},
    };
    for (const auto& options : before) {
        // Builds argv itself instead of using Parse, because it needs `parsed.command`, which
        // MakeConfig's result does not show.
        std::vector<std::string> arguments{"verdane-sim", "--chip", "sam4s4"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"--", "verdane-cli", "flash", "--quiet", "x.bin"});
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        sim::SimOptions parsed;
        EXPECT_FALSE(sim::ParseOptions(int(argv.size()), argv.data(), parsed).has_value()) << options[0];
        EXPECT_EQ(parsed.command, (std::vector<std::string>{"verdane-cli", "flash", "--quiet", "x.bin"})) << options[0];
    }
}

// 16384-byte regions give sam4s4 sixteen regions, so 15 is the last valid index.
// BadValuesAreExplained refuses 16.
TEST(SimOptions, ControllerFaultsAndOldFirmware)
{
    const sim::SimConfig config = ParseOk(
        {"--chip", "sam4s4", "--stuck-page", "40", "--flash-busy-from", "9", "--stuck-lock", "31", "--old-firmware"});
    EXPECT_EQ(config.controllerFaults.stuckPage, 40u);
    EXPECT_EQ(config.controllerFaults.busyFrom, 9u);
    EXPECT_EQ(config.controllerFaults.stuckLockRegion, 31u);
    const sim::SimConfig regions =
        ParseOk({"--chip", "sam4s4", "--lock-region-size", "16384", "--locked", "15"});
    EXPECT_EQ(regions.lockRegionSize, 16384u);
    EXPECT_EQ(regions.lockedRegions, std::vector<std::uint32_t>{15});
    EXPECT_TRUE(config.oldFirmware);
    const sim::SimConfig plain = ParseOk({"--chip", "sam4s4"});
    EXPECT_FALSE(plain.oldFirmware);
    // The optionals are converted to bool by ||, so this checks that none of the three has a
    // value.
    EXPECT_FALSE(plain.controllerFaults.stuckPage || plain.controllerFaults.busyFrom ||
                 plain.controllerFaults.stuckLockRegion);
}

// 0xFF must appear, but in fewer than one byte in 128. Random bytes give about 1 in 256, while
// erased flash would be all 0xFF. All eight sam3s2 lock bits are set, and a second device built
// from the same config gets identical flash.
TEST(SimOptions, OldFirmwareIsRandomAndLocked)
{
    sim::SimConfig config = ParseOk({"--chip", "sam3s2", "--old-firmware"});
    sim::SimDevice device(config);
    // `flash` is a view into device's memory and is used only while `device` lives.
    const auto flash = device.chip().Flash();
    EXPECT_GT(std::count(flash.begin(), flash.end(), std::uint8_t(0xFF)), 0);
    EXPECT_LT(std::count(flash.begin(), flash.end(), std::uint8_t(0xFF)), std::ptrdiff_t(flash.size() / 128))
        << "about 1 byte in 256, not erased flash";
    EXPECT_EQ(device.chip().LockBits(), std::vector<bool>(8, true));
    sim::SimDevice again(config);
    EXPECT_TRUE(std::ranges::equal(again.chip().Flash(), flash)) << "the same on every run";
}

// Parse fills `why` only through MakeConfig, so for the non-empty check to pass, each bad value
// must get past ParseOptions and be refused by MakeConfig with a reason. On sam4s4, 32 is one past
// the last of its 32 lock regions.
TEST(SimOptions, BadValuesAreExplained)
{
    const std::vector<std::string> cases[] = {
        {"--chip", "sam9", "--pty"},
        {"--chip", "sam4s4", "--pty", "--locked", "1,x"},
        {"--chip", "sam4s4", "--pty", "--applet-fail", "unlock:=4"},
        {"--chip", "sam4s4", "--pty", "--applet-fail", "unlock:1=four"},
        {"--chip", "sam4s4", "--pty", "--stuck-lock", "32"},
        {"--chip", "sam4s4", "--pty", "--lock-region-size", "0"},
        {"--chip", "sam4s4", "--pty", "--lock-region-size", "1000"},        // not whole pages
        {"--chip", "sam4s4", "--pty", "--lock-region-size", "3072"},        // does not divide the flash
        {"--chip", "sam4s4", "--pty", "--lock-region-size", "16384", "--locked", "16"},  // 16 regions of 16 KB
    };
    for (const auto& arguments : cases) {
        std::string why;
        EXPECT_FALSE(Parse(arguments, &why).has_value()) << arguments[1];
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace

namespace {

// Ends the arguments with "-- true" rather than --pty, because more than one printer with --pty is
// one of the combinations IneffectiveOptions reports. MakeConfigs returns one config per printer.
std::optional<std::vector<sim::SimConfig>> ParseStation(std::vector<std::string> arguments, std::string* why)
{
    arguments.insert(arguments.begin(), "verdane-sim");
    arguments.insert(arguments.end(), {"--", "true"});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    sim::SimOptions options;
    if (sim::ParseOptions(int(argv.size()), argv.data(), options))
        return std::nullopt;
    return sim::MakeConfigs(options, why);
}

}  // namespace

// The comma list gives each printer its own chip, in order. --fault-printer counts from 1, so "2"
// puts the fault options only on the config at index 1. A single chip name is shared by every
// printer.
TEST(SimOptions, StationGivesEachPrinterItsChipAndTheFaultsToOne)
{
    std::string why;
    const auto configs = ParseStation({"--printers", "3", "--chip", "sam4s4,sam3s8,sam4s2", "--fault-printer", "2",
                                       "--stuck-page", "7", "--silent-from", "9"},
                                      &why);
    ASSERT_TRUE(configs.has_value()) << why;
    ASSERT_EQ(configs->size(), 3u);
    const char* chips[] = {"sam4s4", "sam3s8", "sam4s2"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ((*configs)[i].chip->name, chips[i]);
        EXPECT_EQ((*configs)[i].controllerFaults.stuckPage.has_value(), i == 1) << i;
        EXPECT_EQ((*configs)[i].monitorFaults.silentFrom.has_value(), i == 1) << i;
    }
    const auto same = ParseStation({"--printers", "2", "--chip", "sam3s2"}, &why);
    ASSERT_TRUE(same.has_value()) << why;
    EXPECT_STREQ((*same)[1].chip->name, "sam3s2");
}

TEST(SimOptions, StationRefusesAChipListOfTheWrongLength)
{
    std::string why;
    // The reason names both counts. Without --printers, a two-chip list is refused as well.
    EXPECT_FALSE(ParseStation({"--printers", "3", "--chip", "sam4s4,sam3s8"}, &why).has_value());
    EXPECT_NE(why.find("2 chips for 3 printers"), std::string::npos) << why;
    EXPECT_FALSE(ParseStation({"--chip", "sam4s4,sam3s8"}, &why).has_value());
}

// IneffectiveOptions reports combinations that parse but cannot act: --pty with two printers, or a
// fault printer above the printer count. faultPrinter 2 of 2 is accepted, so the bound is
// inclusive.
TEST(SimOptions, StationOptionsThatCannotTakeEffect)
{
    sim::SimOptions pty;
    pty.pty = true;
    pty.printers = 2;
    EXPECT_TRUE(sim::IneffectiveOptions(pty).has_value());
    sim::SimOptions beyond;
    beyond.command = {"true"};
    beyond.printers = 2;
    beyond.faultPrinter = 3;
    EXPECT_TRUE(sim::IneffectiveOptions(beyond).has_value());
    beyond.faultPrinter = 2;
    EXPECT_FALSE(sim::IneffectiveOptions(beyond).has_value());
}
