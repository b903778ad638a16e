// The service commands on verdane-cli's command line: info, verify and read,
// list --json, flash --reset and --dry-run, and --trace on every command that
// talks to a printer.
#include "ServiceCommandLine.h"

#include "Console.h"
#include "ExitCodes.h"
#include "ServiceCommands.h"
#include "SystemTexts.h"

namespace {

// Shared by info and verify; read takes no --applets, since it reads with the ROM monitor's own
// block reads and loads no applet.
const char* const kAppletsHelp = "Folder holding tcl_lib/... with the\napplets (default: beside this program,\n"
                                 "then the installed data folder)";
// One help text for the --trace that info, verify, read, flash and list all get; all five bind the
// same ServiceOptions::tracePath, and only one subcommand runs per command line.
const char* const kTraceHelp = "Write every command sent to the printer\nand its answer into this file (a\n"
                               "protocol trace for a technician)";

// --port given empty (a script's variable that was never set) names no
// printer: refused, as flash's is, rather than taken as no --port at all.
std::string EmptyPort(const std::string& text)
{
    // CLI11's validator rule is that an empty returned string passes and any other text is the
    // error shown. --port "" is refused here, but leaving --port off never calls the check, so the
    // port stays empty and means the first one found.
    return text.empty() ? "names no printer: it is empty" : "";
}

void AddPort(CLI::App& command, std::string& port)
{
    // The two empty strings are the validator's description and name, so the check adds nothing to
    // the option's help line.
    command.add_option("--port", port, SystemTexts::kPortHelp)->check(CLI::Validator(EmptyPort, "", ""));
}

void AddTrace(CLI::App& command, std::string& path)
{
    // type_name only changes the help's placeholder to FILE. An empty path leaves the choice to
    // StartCommandTrace, which then falls back to VERDANE_TRACE.
    command.add_option("--trace", path, kTraceHelp)->type_name("FILE");
}

void AddInfo(CLI::App& app, ServiceOptions& o)
{
    CLI::App* info = app.add_subcommand("info", "Show what the chip says about itself,\nchanging nothing");
    AddPort(*info, o.info.port);
    info->add_option("--applets", o.info.appletDir, kAppletsHelp);
    info->add_flag("--json", o.info.json,
                   "Print one JSON object with the keys chip,\nchip_id, unique_id, flash_bytes,\npage_bytes, "
                   "lock_region_bytes,\nlocked_regions, boot_from_flash,\nsecurity_bit");
    AddTrace(*info, o.tracePath);
    info->footer("Reads the chip on the ROM-monitor route: its name and chip id,\n"
                 "its 128-bit unique identifier (read out by the flash applet),\n"
                 "its flash as the flash controller describes it, the locked\n"
                 "regions and the GPNVM bits (1: boot from flash, 0: security).\n"
                 "Exits 0 when the facts were read; 64, 69, 74, 75, 77 as flash.");
}

void AddVerify(CLI::App& app, ServiceOptions& o)
{
    CLI::App* verify = app.add_subcommand("verify", "Compare the flash with FILE, writing\nnothing (exit 0: equal, "
                                                    "1: different)");
    // required() makes CLI11 refuse a verify without FILE while parsing, before RunServiceCommand
    // is reached.
    verify->add_option("FILE", o.verify.file, "The image to compare the flash with")->required();
    AddPort(*verify, o.verify.port);
    verify->add_option("--applets", o.verify.appletDir, kAppletsHelp);
    // --all together with --port passes the parser and is refused later, in RunServiceCommand,
    // with exit 64.
    verify->add_flag("--all", o.verify.all, "Check every printer in update mode at\nonce (a production line's audit)");
    verify->add_option("--log", o.verify.logPath, "Append one JSON line per printer checked\nto this file");
    verify->add_flag("--quiet,-q", o.verify.quiet, "Print no progress");
    AddTrace(*verify, o.tracePath);
    verify->footer("Checks the flash on the ROM-monitor route against FILE from its\n"
                   "start: by one CRC-32 our flash applet computes on the chip, and\n"
                   "where that differs (or with an applet without it) by reading\n"
                   "the flash back, which names the first differing offset.\n"
                   "Exits 0 when equal, 1 when different (as cmp); 65 when FILE is\n"
                   "larger than the flash; 64, 66, 69, 73, 74, 75, 77 as flash; 130\n"
                   "on Ctrl-C, which stops at once (nothing is written). With --all:\n"
                   "0 when every printer is equal, else the most severe code, 1 last.");
}

void AddRead(CLI::App& app, ServiceOptions& o)
{
    CLI::App* read = app.add_subcommand("read", "Read the flash into FILE");
    read->add_option("FILE", o.read.file, "Where the flash goes: written whole, or\nnot at all")->required();
    AddPort(*read, o.read.port);
    read->add_option("--size", o.read.size, "Read only the flash's first BYTES\n(default: all of it)")
        ->type_name("BYTES")
        ->check(CLI::Range(1u, 0xFFFFFFFFu));
    read->add_flag("--quiet,-q", o.read.quiet, "Print no progress");
    AddTrace(*read, o.tracePath);
    read->footer("Reads the flash on the ROM-monitor route with the ROM monitor's\n"
                 "own block reads (no applet), changing nothing.\n"
                 "Exits 0 when FILE holds the flash; 65 when --size is more than\n"
                 "the flash; 73 when FILE cannot be written (nothing is kept);\n"
                 "64, 69, 74, 75, 77 as flash. Ctrl-C ends it at once.");
}

// Flash and list gain their options here: the rest of theirs is main's.
void AddToFlashAndList(CLI::App& app, FlashOptions& flash, ServiceOptions& o)
{
    // get_subcommand needs main to have added flash and list already; CLI11 throws when the name
    // is unknown, so AddServiceCommands must run after main's own subcommands.
    CLI::App* flashCommand = app.get_subcommand("flash");
    flashCommand->add_flag("--reset", flash.reset,
                           "After the update, reset the chip: it\nstarts its new firmware and its port\n"
                           "goes away (ROM-monitor route only)");
    flashCommand->add_flag("--dry-run", flash.dryRun,
                           "Do everything up to the first write\n(find, identify, check the image, load\n"
                           "the applets), then stop: exit 0 when the\nupdate would start");
    AddTrace(*flashCommand, o.tracePath);
    CLI::App* list = app.get_subcommand("list");
    list->add_flag("--json", o.listJson,
                   "Print one JSON array, an object per\nprinter: route, port or device,\nusb_path, chip, "
                   "chip_unique_id,\nusb_serial, busy, error");
    AddTrace(*list, o.tracePath);
}

}  // namespace

void AddServiceCommands(CLI::App& app, FlashOptions& flash, ServiceOptions& options)
{
    AddInfo(app, options);
    AddVerify(app, options);
    AddRead(app, options);
    AddToFlashAndList(app, flash, options);
}

std::optional<int> RunServiceCommand(const CLI::App& app, FlashOptions& flash, ServiceOptions& options)
{
    // The trace starts before any command's work, for flash and list too, so the whole
    // conversation lands in it. A file that cannot be written ends the run with that code before
    // any printer is touched.
    if (const std::optional<int> untraceable = StartCommandTrace(options.tracePath))
        return untraceable;
    if (app.got_subcommand("info"))
        return RunInfo(options.info);
    if (app.got_subcommand("read"))
        return RunRead(options.read);
    if (app.got_subcommand("verify")) {
        FlashOptions& verify = options.verify;
        // verify is flash's path with verifyOnly set, so RunFlash writes nothing. Its route is
        // fixed to the ROM-monitor route, whatever --route the verify options hold.
        verify.verifyOnly = true;
        verify.route = Route::Samba;
        std::optional<std::string> conflict;
        // This conflict belongs to verify alone; every other combination of its options is judged
        // as flash's would be.
        if (!verify.port.empty() && verify.all)
            conflict = "--all checks every printer found: it cannot go with --port";
        else
            conflict = FlashOptionsConflict(verify);  // the rest as flash has them
        if (conflict) {
            Report("wrong command line", *conflict);
            return kExitUsage;
        }
        return RunFlash(verify);
    }
    if (app.got_subcommand("list"))
        return options.listJson ? std::optional<int>(RunListJson()) : std::nullopt;
    // Reached for flash and any other command main runs itself: --reset and --dry-run are checked
    // against flash's other options before main starts it.
    if (const std::optional<std::string> conflict = ServiceFlashConflict(flash)) {
        Report("wrong command line", *conflict);
        return kExitUsage;
    }
    // --reset speaks to the ROM monitor: the printer is looked for there only.
    if (flash.reset && !flash.route)
        flash.route = Route::Samba;
    return std::nullopt;
}
