// Option parsing (CLI11) and the translation of options into a device.
#include "SimOptions.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace sim {

namespace {

void AddFaultOptions(CLI::App& app, SimOptions& o)
{
    app.add_option("--silent-from", o.silentFrom, "from command N on the monitor answers nothing");
    app.add_option("--garbage-from", o.garbageFrom, "from command N on every answer is noise");
    app.add_option("--unplug-after", o.unplugAfter, "the device vanishes when command N+1 arrives");
    // One value per use, gathered by hand: a list-typed option would take a
    // `--` right after it as the end of its list, and the command's own
    // options would then be parsed as ours.
    auto gather = [&o](const CLI::results_t& values) {
        o.appletFailures.insert(o.appletFailures.end(), values.begin(), values.end());
        return true;
    };
    app.add_option("--applet-fail", CLI::callback_t(gather),
                   "COMMAND[:ARG0]=STATUS: that applet command reports STATUS (COMMAND: init, write, lock, "
                   "unlock, gpnvm or a number; ARG0 e.g. the region number); repeatable")
        ->type_size(1)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("TEXT");
    app.add_option("--write-limit", o.writeLimit, "the applet's write stores at most N bytes per command");
    app.add_option("--applet-sector", o.appletSector,
                   "the applet writes on to the end of each BYTES-byte sector from its buffer and reports that "
                   "count (its buffer is whole sectors)")
        ->check(CLI::Range(1u, 1u << 20));
    app.add_option("--flip-bit", o.flipBit,
                   "the write that covers flash offset N stores that byte with bit 0 inverted, yet reports success");
    app.add_flag("--zero-buffer", o.zeroBuffer, "the flash applet reports a buffer of 0 bytes");
    app.add_flag("--zero-region-size", o.zeroRegionSize, "the flash applet reports lock regions of 0 bytes");
}

// Faults of the flash controller itself: they act under any applet code.
void AddControllerOptions(CLI::App& app, SimOptions& o)
{
    app.add_option("--stuck-page", o.stuckPage,
                   "flash page N never changes when written or erased (SAM4S also reports FLERR)");
    app.add_option("--flash-busy-from", o.flashBusyFrom,
                   "from the Nth flash-controller command on (1 = the first), the controller stays busy");
    app.add_option("--stuck-lock", o.stuckLock, "lock region N stays locked when its lock bit is cleared");
}

void AddChipOptions(CLI::App& app, SimOptions& o)
{
    app.add_option("--chip", o.chip, "sam3s2, sam3s4, sam3s8, sam4s2, sam4s4 or sam4s8")->required();
    app.add_option("--cidr", o.cidr, "chip-id register value to report instead (e.g. 0x12345678)");
    app.add_option("--chip-version", o.chipVersion, "version field of the chip id (0-31)")
        ->check(CLI::Range(0, 31));
    app.add_flag("--chip-ext", o.chipExtension, "set the extension flag (bit 31) of the chip id");
    app.add_option("--locked", o.locked, "lock regions locked at power-on: all, or N,M,...");
    app.add_option("--flash", o.flashFile, "file whose bytes the flash holds at power-on")->check(CLI::ExistingFile);
    app.add_flag("--old-firmware", o.oldFirmware,
                 "the flash holds an old firmware at power-on (random bytes) with every region locked");
    app.add_flag("--boot-from-flash", o.bootFromFlash,
                 "the boot-from-flash bit (GPNVM 1) is set at power-on, as a firmware that jumped to the monitor leaves it");
    app.add_flag("--watchdog-on", o.watchdogOn,
                 "the watchdog's mode was written before any applet ran: it stays on whatever an applet writes");
}

bool ParseNumber(const std::string& text, std::uint32_t* value)
{
    try {
        std::size_t used = 0;
        const unsigned long parsed = std::stoul(text, &used, 0);
        *value = std::uint32_t(parsed);
        return used == text.size() && parsed <= 0xFFFFFFFFul;
    } catch (const std::exception&) {
        return false;
    }
}

bool ParseCommand(const std::string& text, std::uint32_t* command)
{
    static const std::map<std::string, std::uint32_t> names{{"init", kCommandInit},     {"write", kCommandWrite},
                                                            {"lock", kCommandLock},     {"unlock", kCommandUnlock},
                                                            {"gpnvm", kCommandGpnvm}};
    const auto found = names.find(text);
    if (found == names.end())
        return ParseNumber(text, command);
    *command = found->second;
    return true;
}

// COMMAND[:ARG0]=STATUS
bool ParseFailure(const std::string& text, AppletFailure* failure)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || !ParseNumber(text.substr(equals + 1), &failure->status))
        return false;
    const std::string left = text.substr(0, equals);
    const std::size_t colon = left.find(':');
    if (colon == std::string::npos)
        return ParseCommand(left, &failure->command);
    std::uint32_t arg0 = 0;
    if (!ParseCommand(left.substr(0, colon), &failure->command) || !ParseNumber(left.substr(colon + 1), &arg0))
        return false;
    failure->arg0 = arg0;
    return true;
}

bool ParseLocked(const std::string& text, const ChipInfo& chip, std::vector<std::uint32_t>* regions)
{
    if (text == "all") {
        for (std::uint32_t region = 0; region < chip.lockRegionCount; ++region)
            regions->push_back(region);
        return true;
    }
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        std::uint32_t region = 0;
        if (!ParseNumber(item, &region) || region >= chip.lockRegionCount)
            return false;
        regions->push_back(region);
    }
    return true;
}

bool ReadFlashFile(const std::string& path, std::vector<std::uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return bool(in) || in.eof();
}

std::optional<SimConfig> Fail(std::string* why, std::string text)
{
    *why = std::move(text);
    return std::nullopt;
}

}  // namespace

std::optional<int> ParseOptions(int argc, char** argv, SimOptions& options)
{
    CLI::App app{"Simulated SAM3S/SAM4S printer controller in its ROM monitor.\n"
                 "  verdane-sim --chip sam4s4 --pty [options]          serve on a pseudo-terminal\n"
                 "  verdane-sim --chip sam4s4 [options] -- COMMAND...  run COMMAND with an emulated\n"
                 "                                                     USB port /dev/ttyACM0 (03EB:6124)\n"
                 "SIGUSR1 unplugs the device, SIGUSR2 plugs it back in."};
    app.set_version_flag("--version", "verdane-sim " VERDANE_VERSION);
    AddChipOptions(app, options);
    app.add_flag("--pty", options.pty, "serve on a pseudo-terminal; its path is the first line printed");
    app.add_option("--dump", options.dumpDir, "write flash.bin and state.json into this folder at the end");
    app.add_flag("--timing", options.timing, "answer as slowly as the real device (for benchmarks)");
    app.add_option("--limit-time", options.limitTimeFile,
                   "print the least time the timing model allows for writing this image, in microseconds, "
                   "and exit")
        ->check(CLI::ExistingFile);
    AddFaultOptions(app, options);
    AddControllerOptions(app, options);
    app.add_option("command", options.command, "program to run (after --)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    if (options.pty == options.command.empty() || !options.limitTimeFile.empty())
        return std::nullopt;
    std::fprintf(stderr, "verdane-sim: give either --pty or -- COMMAND\n%s", app.help().c_str());
    return 2;
}

std::optional<SimConfig> MakeConfig(const SimOptions& options, std::string* why)
{
    SimConfig config;
    config.chip = FindChip(options.chip);
    if (config.chip == nullptr)
        return Fail(why, "unknown chip " + options.chip);
    config.cidr = options.cidr.value_or(config.chip->cidr | options.chipVersion |
                                        (options.chipExtension ? 0x80000000u : 0u));
    if (!ParseLocked(options.locked, *config.chip, &config.lockedRegions))
        return Fail(why, "bad --locked list: " + options.locked);
    if (!options.flashFile.empty() && !ReadFlashFile(options.flashFile, &config.flashImage))
        return Fail(why, "cannot read " + options.flashFile);
    if (config.flashImage.size() > config.chip->flashSize)
        return Fail(why, options.flashFile + " is larger than the flash");
    config.oldFirmware = options.oldFirmware;
    config.bootFromFlash = options.bootFromFlash;
    if (options.watchdogOn)
        config.watchdogMode = 0x3FFF2FFF;  // WDT_MR's reset value: running
    if (options.stuckLock && *options.stuckLock >= config.chip->lockRegionCount)
        return Fail(why, "--stuck-lock: no lock region " + std::to_string(*options.stuckLock));
    config.controllerFaults = {options.stuckPage, options.flashBusyFrom, options.stuckLock};
    config.monitorFaults = {options.silentFrom, options.garbageFrom, options.unplugAfter};
    for (const std::string& failureText : options.appletFailures) {
        AppletFailure failure;
        if (!ParseFailure(failureText, &failure))
            return Fail(why, "bad --applet-fail " + failureText + " (COMMAND[:ARG0]=STATUS)");
        config.appletFaults.failures.push_back(failure);
    }
    config.appletFaults.writeLimit = options.writeLimit;
    config.appletFaults.sectorFill = options.appletSector;
    config.appletFaults.flipBitAt = options.flipBit;
    config.appletFaults.zeroBufferSize = options.zeroBuffer;
    config.appletFaults.zeroRegionSize = options.zeroRegionSize;
    return config;
}

}  // namespace sim
