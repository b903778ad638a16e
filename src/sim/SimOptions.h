// verdane-sim's command line: which chip, how it is presented, which faults.
#pragma once

#include "sim/chip/SimDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SimOptions {
    std::string chip = "sam4s4";  // one chip for every printer, or one per printer separated by commas
    unsigned printers = 1;         // printers presented at once (the command mode only)
    unsigned faultPrinter = 1;     // the printer the fault options act on, from 1
    std::string controlFifo;       // a FIFO taking "unplug K" and "plug K" lines; empty: none
    bool pty = false;
    std::vector<std::string> command;  // after `--`: run under an emulated USB port
    std::string dumpDir;
    bool timing = false;
    std::string limitTimeFile;  // print the timing model's limit time for this image and stop

    std::optional<std::uint32_t> cidr;
    std::uint32_t chipVersion = 0;
    bool chipExtension = false;
    std::string locked;     // "all" or region numbers separated by commas
    std::string flashFile;  // flash content at power-on
    bool oldFirmware = false;  // random flash, every region locked, at power-on
    std::optional<std::uint32_t> romStackTop;  // word 0 of the boot ROM instead of the chip's
    std::optional<std::uint32_t> lockRegionSize;  // the controller's lock regions instead of the chip's
    bool bootFromFlash = false;  // GPNVM 1 set at power-on
    bool watchdogOn = false;     // WDT_MR written before any applet: the watchdog stays on
    // Each printer's unique identifier, 32 hex digits, one per printer
    // separated by commas; empty: each printer its own, made from its number.
    std::string uniqueIds;

    std::optional<std::uint32_t> silentFrom, garbageFrom, unplugAfter;
    std::vector<std::string> appletFailures;  // COMMAND[:ARG0]=STATUS
    std::optional<std::uint32_t> writeLimit;
    std::optional<std::uint32_t> appletSector, flipBit;
    bool zeroBuffer = false, zeroRegionSize = false;
    std::optional<std::uint32_t> stuckPage, flashBusyFrom, stuckLock;  // the flash controller's faults
};

// The exit code of every usage error.
inline constexpr int kSimUsageExit = 2;

// Parses argv; on --help or an error prints the text and returns the exit
// code to use. otherModes: the help of the modes another parser takes.
std::optional<int> ParseOptions(int argc, char** argv, SimOptions& options, const std::string& otherModes = "");
// Why options that were given cannot take effect, or nothing.
std::optional<std::string> IneffectiveOptions(const SimOptions& options);
// The device configuration the options describe; nullopt with *why on bad values.
std::optional<SimConfig> MakeConfig(const SimOptions& options, std::string* why);
// One configuration per printer: each its chip from the list, its own unique
// identifier (from --unique-id, or made from the printer's number: different
// for every printer, the same in every run), the faults on faultPrinter's
// only. nullopt with *why on bad values.
std::optional<std::vector<SimConfig>> MakeConfigs(const SimOptions& options, std::string* why);
// The identifier a printer gets when none is given (printer from 1).
UniqueIdBytes PrinterUniqueId(unsigned printer);

}  // namespace sim
