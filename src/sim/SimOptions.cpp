// Option parsing (CLI11) and the translation of options into a device.
#include "SimOptions.h"

#include "sim/usb/HelpWrap.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace sim {

namespace {

// Descriptions start at column 30 of the help.
std::string H(const std::string& text)
{
    // Every option description below passes through here, so a change of width applies to the
    // whole help at once.
    return WrapHelp(text, 48);
}

void AddFaultOptions(CLI::App& app, SimOptions& o)
{
    app.add_option("--silent-from", o.silentFrom, H("from command N on the monitor answers nothing"));
    app.add_option("--garbage-from", o.garbageFrom, H("from command N on every answer is noise"));
    // N counts commands, so --unplug-after 3 lets three commands through and the device is gone
    // when the fourth arrives.
    app.add_option("--unplug-after", o.unplugAfter, H("the device vanishes when command N+1 arrives"));
    // One value per use, gathered by hand: a list-typed option would take a
    // `--` right after it as the end of its list, and the command's own
    // options would then be parsed as ours.
    auto gather = [&o](const CLI::results_t& values) {
        // Each value is kept as raw text in the order given. ParseFailure checks it only later, in
        // MakeConfig, so a bad entry is reported there and not by CLI11. Returning true tells
        // CLI11 the values were accepted.
        o.appletFailures.insert(o.appletFailures.end(), values.begin(), values.end());
        return true;
    };
    // type_size(1) and expected(1) make each use take exactly one value, and TakeAll keeps the
    // values of every use, so --applet-fail init=1 --applet-fail write=2 yields two failures.
    app.add_option("--applet-fail", CLI::callback_t(gather),
                   H("COMMAND[:ARG0]=STATUS: that applet command reports STATUS (COMMAND: init, write, lock, "
                   "unlock, gpnvm, checksum, uniqueid or a number; ARG0 e.g. the region number); repeatable"))
        ->type_size(1)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("TEXT");
    app.add_option("--write-limit", o.writeLimit, H("the applet's write stores at most N bytes per command"));
    // CLI::Range refuses 0 and anything above 1 << 20, so a sector is 1 to 1048576 bytes.
    app.add_option("--applet-sector", o.appletSector,
                   H("the applet writes on to the end of each BYTES-byte sector from its buffer and reports that "
                   "count (its buffer is whole sectors)"))
        ->check(CLI::Range(1u, 1u << 20));
    app.add_option("--flip-bit", o.flipBit,
                   H("the write that covers flash offset N stores that byte with bit 0 inverted, yet reports success"));
    app.add_flag("--zero-buffer", o.zeroBuffer, H("the flash applet reports a buffer of 0 bytes"));
    app.add_flag("--zero-region-size", o.zeroRegionSize, H("the flash applet reports lock regions of 0 bytes"));
}

// Faults of the flash controller itself: they act under any applet code.
void AddControllerOptions(CLI::App& app, SimOptions& o)
{
    // MakeConfig passes these three on as the controller faults. It checks --stuck-lock there
    // against the region count that applies after --lock-region-size.
    app.add_option("--stuck-page", o.stuckPage,
                   H("flash page N never changes when written or erased (SAM4S also reports FLERR)"));
    app.add_option("--flash-busy-from", o.flashBusyFrom,
                   H("from the Nth flash-controller command on (1 = the first), the controller stays busy"));
    app.add_option("--stuck-lock", o.stuckLock, H("lock region N stays locked when its lock bit is cleared"));
}

void AddChipOptions(CLI::App& app, SimOptions& o)
{
    // Kept as one text. MakeConfigs splits it at commas and needs either one name or exactly one
    // per printer.
    app.add_option("--chip", o.chip,
                   H("sam3s2, sam3s4, sam3s8, sam4s2, sam4s4 or sam4s8 (default: sam4s4); with --printers one for "
                     "all or one per printer: sam4s4,sam3s8,..."));
    app.add_option("--cidr", o.cidr, H("chip-id register value to report instead (e.g. 0x12345678)"));
    // MakeConfig ORs the version into the chip's id without shifting it, so 0 to 31 fills the low
    // five bits. Together with --cidr it is refused by IneffectiveOptions.
    app.add_option("--chip-version", o.chipVersion, H("version field of the chip id (0-31)"))
        ->check(CLI::Range(0, 31));
    app.add_flag("--chip-ext", o.chipExtension, H("set the extension flag (bit 31) of the chip id"));
    // Parsed in MakeConfig against the lock region count in effect, which --lock-region-size can
    // change.
    app.add_option("--locked", o.locked, H("lock regions locked at power-on: all, or N,M,..."));
    app.add_option("--flash", o.flashFile, H("file whose bytes the flash holds at power-on"))->check(CLI::ExistingFile);
    app.add_flag("--old-firmware", o.oldFirmware,
                 H("the flash holds an old firmware at power-on (random bytes) with every region locked"));
    app.add_option("--rom-stack-top", o.romStackTop,
                   H("the monitor's initial stack pointer, word 0 of the boot ROM at 0x00800000 (e.g. 0x2000FF00)"));
    app.add_flag("--boot-from-flash", o.bootFromFlash,
                 H("the boot-from-flash bit (GPNVM 1) is set at power-on, as a firmware that jumped to the monitor leaves it"));
    app.add_option("--lock-region-size", o.lockRegionSize,
                   H("the flash controller describes lock regions of N bytes instead of the chip's usual size "
                     "(whole pages that divide the flash)"));
    // One text for all printers. UniqueIdsFor splits it and demands one 32-digit value per
    // printer, none of them repeated.
    app.add_option("--unique-id", o.uniqueIds,
                   H("the chip's 128-bit unique identifier, 32 hex digits; with --printers one per printer, "
                     "separated by commas (default: each printer its own, the same in every run)"));
    app.add_flag("--watchdog-on", o.watchdogOn,
                 H("the watchdog's mode was written before any applet ran: it stays on whatever an applet writes"));
}

bool ParseNumber(const std::string& text, std::uint32_t* value)
{
    try {
        std::size_t used = 0;
        // Base 0 accepts decimal, 0x hex and leading-0 octal. Empty or digitless text throws, and
        // so does a value too big for unsigned long; both end in the catch as false.
        const unsigned long parsed = std::stoul(text, &used, 0);
        *value = std::uint32_t(parsed);
        // The whole text must be consumed, so "12k" fails. Above 0xFFFFFFFF the result is false
        // even though *value was written, so callers must ignore *value when false comes back.
        return used == text.size() && parsed <= 0xFFFFFFFFul;
    } catch (const std::exception&) {
        return false;
    }
}

// Names are tried first and any other text must be a number, so "2" and "write" both yield
// kCommandWrite, while an unknown name such as "erase" fails as a number.
bool ParseCommand(const std::string& text, std::uint32_t* command)
{
    static const std::map<std::string, std::uint32_t> names{{"init", kCommandInit},     {"write", kCommandWrite},
                                                            {"lock", kCommandLock},     {"unlock", kCommandUnlock},
                                                            {"gpnvm", kCommandGpnvm},   {"checksum", kCommandChecksum},
                                                            {"uniqueid", kCommandUniqueId}};
    const auto found = names.find(text);
    if (found == names.end())
        return ParseNumber(text, command);
    *command = found->second;
    return true;
}

// COMMAND[:ARG0]=STATUS
bool ParseFailure(const std::string& text, AppletFailure* failure)
{
    // The status after the first '=' is parsed first. For example, "lock:3=4" gives status 4,
    // command kCommandLock and arg0 3, while "write=2" leaves arg0 unset, so every write reports
    // status 2.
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
    // arg0 is set only after both halves parse. On false, command and status may already be
    // written, but MakeConfig then drops the whole failure.
    failure->arg0 = arg0;
    return true;
}

bool ParseLocked(const std::string& text, const ChipInfo& chip, std::vector<std::uint32_t>* regions)
{
    // "all" expands to every region from 0 to lockRegionCount - 1. Otherwise each comma-separated
    // item must be a number below that count. Empty text gives an empty list and succeeds, an
    // empty item as in "1,,3" fails, and a repeated number is appended twice.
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
    // A file that cannot be opened leaves the stream failed without eof, so this gives false. An
    // empty file succeeds with an empty image.
    return bool(in) || in.eof();
}

// Lets each check in MakeConfig store its reason and return nullopt in one statement.
std::optional<SimConfig> Fail(std::string* why, std::string text)
{
    *why = std::move(text);
    return std::nullopt;
}

}  // namespace

// Returns nullopt when the caller should go on, or the exit code to stop with: the code of
// app.exit for --help and --version, and kSimUsageExit for a bad command line.
std::optional<int> ParseOptions(int argc, char** argv, SimOptions& options, const std::string& otherModes)
{
    // One mode a line, as an option with its description, the way the
    // manual page generator reads it as well as a reader does.
    CLI::App app{"Simulated SAM3S/SAM4S printer: a chip in its ROM monitor, or the\n"
                 "printer's USB update device, presented to a program as real USB\n"
                 "devices. It runs in one of three ways:\n"
                 "  --pty                       serve the ROM monitor on a\n"
                 "                              pseudo-terminal\n"
                 "  -- COMMAND                  run COMMAND with an emulated USB port\n"
                 "                              /dev/ttyACM0 (03EB:6124)\n"
                 "  --usb -- COMMAND            run COMMAND with an emulated USB update\n"
                 "                              device (03EB:5730)\n"
                 "SIGUSR1 unplugs the device, SIGUSR2 plugs it back in."};
    app.set_version_flag("--version", "verdane-sim " VERDANE_VERSION);
    // The footer carries the caller's text about modes another parser handles, so this help does
    // not list their options.
    app.footer(otherModes);
    AddChipOptions(app, options);
    app.add_flag("--pty", options.pty, H("serve on a pseudo-terminal; its path is the first line printed"));
    app.add_option("--dump", options.dumpDir, H("write flash.bin and state.json into this folder at the end"));
    app.add_flag("--timing", options.timing, H("answer as slowly as the real device"));
    app.add_option("--limit-time", options.limitTimeFile,
                   H("print the least time the timing model allows for writing this image, in microseconds, "
                   "and exit"))
        ->check(CLI::ExistingFile);
    app.add_option("--printers", options.printers, H("present N ROM-monitor ports at once, each its own chip"))
        ->check(CLI::Range(1u, 16u));
    // Values above --printers pass here; IneffectiveOptions refuses them, since it sees both
    // options.
    app.add_option("--fault-printer", options.faultPrinter, H("the printer (from 1) the fault options act on"))
        ->check(CLI::Range(1u, 16u));
    app.add_option("--control", options.controlFifo,
                   H("FIFO (made if missing) that takes lines \"unplug K\" and \"plug K\" for printer K"));
    AddFaultOptions(app, options);
    AddControllerOptions(app, options);
    app.add_option("command", options.command, H("program to run (after --)"));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& error) {
        return app.exit(error);
    } catch (const CLI::CallForVersion& error) {
        return app.exit(error);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "verdane-sim: %s (see verdane-sim --help)\n", error.what());
        return kSimUsageExit;
    }
    // Exactly one mode must be chosen: --pty with no command, or a command without --pty. Both or
    // neither is a usage error, unless --limit-time is given, since it only prints a time and
    // ends.
    if (options.pty == options.command.empty() || !options.limitTimeFile.empty())
        return std::nullopt;
    std::fprintf(stderr, "verdane-sim: give either --pty or -- COMMAND (see verdane-sim --help)\n");
    return kSimUsageExit;
}

// Checks run in order and only the first problem is reported, so fixing it may reveal another.
std::optional<std::string> IneffectiveOptions(const SimOptions& o)
{
    // Only a nonzero version counts, so --chip-version 0 alongside --cidr passes.
    if (o.cidr && (o.chipVersion != 0 || o.chipExtension))
        return "--chip-version and --chip-ext cannot take effect: --cidr gives the whole chip id";
    if (o.printers > 1 && o.pty)
        return "--printers cannot take effect with --pty: several printers are presented around a command only";
    // With the default --printers 1, any --fault-printer above 1 is refused here.
    if (o.faultPrinter > o.printers)
        return "--fault-printer " + std::to_string(o.faultPrinter) + " cannot take effect: there are only " +
               std::to_string(o.printers) + " printers";
    if (!o.controlFifo.empty() && o.command.empty())
        return "--control cannot take effect: it acts on the printers presented around a command";
    if (!o.limitTimeFile.empty() && !o.dumpDir.empty())
        return "--dump cannot take effect: --limit-time only prints a time and ends";
    // Only the applet faults are tested here; the monitor and flash controller faults are not part
    // of this check.
    const bool standInFaults = !o.appletFailures.empty() || o.writeLimit || o.appletSector || o.flipBit ||
                               o.zeroBuffer || o.zeroRegionSize;
    // Only the stand-in applets obey these, and a command runs them only
    // when it is given their folder.
    const bool givesApplets = std::any_of(o.command.begin(), o.command.end(), [](const std::string& arg) {
        // A substring test: --applets=DIR and --applets DIR both count, as does any argument
        // containing that text.
        return arg.find("--applets") != std::string::npos;
    });
    // Refused only when a command is given; with --pty these faults pass this check.
    if (standInFaults && !o.command.empty() && !givesApplets)
        return "the stand-in applets' faults (--applet-fail, --write-limit, --applet-sector, --flip-bit, "
               "--zero-buffer, --zero-region-size) cannot take effect: only the simulator's stand-in applets "
               "obey them, and the command is not given them (--applets with the folder sim-applets)";
    return std::nullopt;
}

// MakeConfigs calls this once per printer, with a single chip name in options.chip.
std::optional<SimConfig> MakeConfig(const SimOptions& options, std::string* why)
{
    SimConfig config;
    config.chip = FindChip(options.chip);
    if (config.chip == nullptr)
        return Fail(why, "unknown chip " + options.chip);
    // Unless --cidr gives the whole id, the chip's own id is ORed with the version and, for
    // --chip-ext, with bit 31. For example, --chip-version 3 --chip-ext ORs in 0x80000003.
    config.cidr = options.cidr.value_or(config.chip->cidr | options.chipVersion |
                                        (options.chipExtension ? 0x80000000u : 0u));
    // regions describes the chip with the lock-region size applied. It is used only to check
    // --locked and --stuck-lock; config.chip stays the chip's own description and the size is
    // stored beside it.
    const std::optional<ChipInfo> regions = WithLockRegions(*config.chip, options.lockRegionSize);
    if (!regions)
        return Fail(why, "--lock-region-size: not whole pages that divide the flash");
    config.lockRegionSize = options.lockRegionSize;
    if (!ParseLocked(options.locked, *regions, &config.lockedRegions))
        return Fail(why, "bad --locked list: " + options.locked);
    if (!options.flashFile.empty() && !ReadFlashFile(options.flashFile, &config.flashImage))
        return Fail(why, "cannot read " + options.flashFile);
    if (config.flashImage.size() > config.chip->flashSize)
        return Fail(why, options.flashFile + " is larger than the flash");
    config.oldFirmware = options.oldFirmware;
    // The top must be a multiple of 4 above the SRAM base and no higher than its end. kSramBase
    // itself is refused, kSramBase + sramSize is accepted, and kSramBase + 2 fails alignment.
    if (const auto top = options.romStackTop;
        top && (*top % 4 != 0 || *top <= kSramBase || *top > kSramBase + config.chip->sramSize))
        return Fail(why, "--rom-stack-top: not a word address inside the chip's SRAM");
    config.romStackTop = options.romStackTop;
    config.bootFromFlash = options.bootFromFlash;
    if (options.watchdogOn)
        config.watchdogMode = 0x3FFF2FFF;  // WDT_MR's reset value: running
    // Checked against the region count after --lock-region-size, so a smaller region size allows
    // higher region numbers.
    if (options.stuckLock && *options.stuckLock >= regions->lockRegionCount)
        return Fail(why, "--stuck-lock: no lock region " + std::to_string(*options.stuckLock));
    // Brace initialization fills members in declaration order, so each list must follow the field
    // order of its fault struct.
    config.controllerFaults = {options.stuckPage, options.flashBusyFrom, options.stuckLock};
    config.monitorFaults = {options.silentFrom, options.garbageFrom, options.unplugAfter};
    // The first entry that does not parse rejects the whole configuration. Valid entries keep
    // their command-line order.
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

namespace {

// Splits at commas without trimming. "a,b" gives two items, empty text gives none, "a," gives one,
// and ",a" gives an empty item followed by "a".
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        items.push_back(item);
    return items;
}

std::optional<UniqueIdBytes> ParseUniqueId(const std::string& text)
{
    // The text must be exactly 32 characters, read two per byte with the first pair going into
    // byte 0.
    if (text.size() != 32)
        return std::nullopt;
    UniqueIdBytes id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        std::uint32_t byte = 0;
        const std::string two = text.substr(2 * i, 2);
        // Both characters must be hex digits of either case, so "a7" and "A7" both give 0xA7.
        if (!std::isxdigit(static_cast<unsigned char>(two[0])) || !std::isxdigit(static_cast<unsigned char>(two[1])) ||
            !ParseNumber("0x" + two, &byte))
            return std::nullopt;
        id[i] = std::uint8_t(byte);
    }
    return id;
}

// One identifier per printer, all different (a unit is told by it).
std::optional<std::vector<UniqueIdBytes>> UniqueIdsFor(const SimOptions& options, std::string* why)
{
    std::vector<UniqueIdBytes> ids;
    if (options.uniqueIds.empty()) {
        for (unsigned printer = 1; printer <= options.printers; ++printer)
            ids.push_back(PrinterUniqueId(printer));
        return ids;
    }
    const std::vector<std::string> texts = SplitList(options.uniqueIds);
    // The count must match --printers exactly, so with three printers "X,Y" fails before any
    // identifier is parsed.
    if (texts.size() != options.printers) {
        *why = "--unique-id gives " + std::to_string(texts.size()) + " identifiers for " +
               std::to_string(options.printers) + " printers: give one per printer";
        return std::nullopt;
    }
    for (const std::string& text : texts) {
        const std::optional<UniqueIdBytes> id = ParseUniqueId(text);
        if (!id) {
            *why = "--unique-id: " + text + " is not 32 hex digits";
            return std::nullopt;
        }
        // Identifiers are compared as bytes, so the same digits written once in upper and once in
        // lower case count as a duplicate.
        if (std::find(ids.begin(), ids.end(), *id) != ids.end()) {
            *why = "--unique-id: " + text + " is given to two printers";
            return std::nullopt;
        }
        ids.push_back(*id);
    }
    return ids;
}

// The options without any fault, for the printers the faults do not target.
SimOptions WithoutFaults(SimOptions o)
{
    // Clears only the monitor, applet and controller faults. Chip, lock, flash and mode options
    // stay, so every printer shares them.
    o.silentFrom = o.garbageFrom = o.unplugAfter = std::nullopt;
    o.appletFailures.clear();
    o.writeLimit = o.appletSector = o.flipBit = std::nullopt;
    o.zeroBuffer = o.zeroRegionSize = false;
    o.stuckPage = o.flashBusyFrom = o.stuckLock = std::nullopt;
    return o;
}

}  // namespace

std::optional<std::vector<SimConfig>> MakeConfigs(const SimOptions& options, std::string* why)
{
    // One name is used for every printer; otherwise the list needs exactly one name per printer.
    // An empty --chip gives no names and is refused.
    const std::vector<std::string> chips = SplitList(options.chip);
    if (chips.size() != 1 && chips.size() != options.printers) {
        *why = "--chip names " + std::to_string(chips.size()) + " chips for " + std::to_string(options.printers) +
               " printers: give one for all or one per printer";
        return std::nullopt;
    }
    const std::optional<std::vector<UniqueIdBytes>> ids = UniqueIdsFor(options, why);
    if (!ids)
        return std::nullopt;
    std::vector<SimConfig> configs;
    for (unsigned printer = 1; printer <= options.printers; ++printer) {
        // Only the printer numbered faultPrinter keeps the fault options; every other printer gets
        // a copy without them.
        SimOptions own = printer == options.faultPrinter ? options : WithoutFaults(options);
        own.chip = chips.size() == 1 ? chips[0] : chips[printer - 1];
        // MakeConfig reads --flash again for each printer. The first printer whose config fails
        // stops the whole list, and its reason is left in *why.
        std::optional<SimConfig> config = MakeConfig(own, why);
        if (!config)
            return std::nullopt;
        // UniqueIdsFor has already returned exactly options.printers identifiers, so printer - 1
        // is in range.
        config->uniqueId = (*ids)[printer - 1];
        configs.push_back(std::move(*config));
    }
    return configs;
}

// Printable, as many parts' identifiers are: "VRDSIM" and the printer's
// number in letters and digits that differ from printer to printer.
UniqueIdBytes PrinterUniqueId(unsigned printer)
{
    UniqueIdBytes id{};
    const char prefix[] = "VRDSIM";
    // The first six bytes are the prefix's letters, without its terminating zero.
    std::copy(prefix, prefix + 6, id.begin());
    // The seed depends only on the printer number, so each printer gets the same identifier in
    // every run.
    std::uint32_t state = 0x2545F491u ^ (printer * 0x9E3779B9u);
    for (std::size_t i = 6; i < id.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        id[i] = std::uint8_t("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ"[state % 34]);
    }
    // The last byte is overwritten with 'A' plus (printer - 1) mod 26. Printers 1 to 16, all that
    // --printers allows, end in the distinct letters A to P, so their identifiers always differ;
    // printer 27 would end in 'A' again.
    id[15] = std::uint8_t('A' + (printer - 1) % 26);
    return id;
}

}  // namespace sim
