// verdane-cli: the command-line front end of the firmware updater, for
// scripts, production lines and machines without a display.
#include "Commands.h"
#include "ExitCodes.h"

#include "CommandLine.h"
#include "ConsoleText.h"
#include "MessageBox.h"
#include "StopSignals.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <sstream>

namespace {

// Boxes a route would show become one line on stderr.
int PrintBox(const MessageBoxCall& call)
{
    PrintText(stderr, "verdane-cli: %s\n", call.text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Utf8CommandLine commandLine(argc, argv);
    SetMessageBoxSink(PrintBox);
    // A closed output pipe (verdane-cli flash … | head) must never end an
    // update half-way: progress output just stops.
    IgnoreBrokenPipes();
    // Outside an update Ctrl-C ends the program at once, with the status a
    // shell reports for it (Windows would otherwise end it with its own code).
    EndOnStopRequests(kExitInterrupted, kExitTerminated);

    CLI::App app{"Writes new firmware into SAM3S/SAM4S dot-matrix printers in update mode,\n"
                 "through the chip's ROM monitor (USB serial port 03EB:6124, a .bin image)\n"
                 "or the printer's USB update device (03EB:5730, the file sent as it is)."};
    app.set_version_flag("--version", std::string("verdane-cli ") + VERDANE_VERSION);
    app.footer(kExitCodeHelp);
    // A path is never an option: CLI11 would take /tmp/fw.bin for a
    // Windows-style /option on Windows. Set before the subcommands, which copy it.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);

    app.add_subcommand("list", "List the printers in update mode on both routes");

    FlashOptions options;
    CLI::App* flash = app.add_subcommand("flash", "Update the first printer found with FILE");
    flash->add_option("FILE", options.file, "Firmware image")->required();
    flash->add_option("--route", options.route, "Which route to use")
        ->check(CLI::IsMember({"auto", "samba", "usb"}))
        ->capture_default_str();
    flash->add_option("--port", options.port,
                      "Open this ROM-monitor port (as list names it, or its device path; a pseudo-terminal too) "
                      "instead of scanning");
    flash->add_option("--device", options.device,
                      "Use this USB update device (its path as list prints it) when several are attached");
    flash->add_option("--applets", options.appletDir,
                      "Folder holding tcl_lib/... with the applets, the only one looked in (default: beside "
                      "this program, then the installed data folder)");
    flash->add_option("--wait", options.waitSeconds, "Seconds to wait for a printer (default: look once)")
        ->check(CLI::Range(0.0, 86400.0));
    flash->add_flag("--quiet,-q", options.quiet, "Print no progress");
    flash->add_flag("--no-verify{false}", options.verify,
                    "Do not read the image back from flash before locking it and setting the boot bit");

    try {
        app.parse(commandLine.Argc(), commandLine.Argv());
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a bad command line by exception; it goes no further than here.
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        WriteText(stdout, out.str());
        WriteText(stderr, err.str());
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (app.got_subcommand("list"))
        return RunList();
    if (const std::optional<std::string> conflict = FlashOptionsConflict(options)) {
        PrintText(stderr, "verdane-cli flash: %s\n", conflict->c_str());
        return kExitUsage;
    }
    return RunFlash(options);
}
