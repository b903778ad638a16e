// verdane-cli: the command-line front end of the firmware updater, for
// scripts, production lines and machines without a display.
#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "ServiceCommandLine.h"
#include "SystemTexts.h"

#include "platform/CommandLine.h"
#include "platform/MessageBox.h"
#include "platform/StopSignals.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace {

// Boxes a route would show become one line on stderr.
int PrintBox(const MessageBoxCall& call)
{
    Report(call.text, "");
    return 1;
}

// --wait's range, said plainly ("inf" and "nan" included).
std::string WaitProblem(const std::string& text)
{
    try {
        std::size_t used = 0;
        const double seconds = std::stod(text, &used);
        if (used == text.size() && std::isfinite(seconds) && seconds >= 0 && seconds <= 86400)
            return "";
    } catch (const std::exception&) {
    }
    return "takes seconds from 0 to 86400, not " + text;
}

// An option that names one printer: given empty (a script's variable that
// was never set), it would name none and any printer found would do.
std::string EmptyName(const std::string& text)
{
    return text.empty() ? "names no printer: it is empty" : "";
}

// A log given empty would keep no record while the run looks as if it did.
std::string EmptyLog(const std::string& text)
{
    return text.empty() ? "names no file: it is empty" : "";
}

// A command line without a command it knows: the word it did not take, and
// the commands there are.
std::string NoCommand(const CLI::App& app)
{
    std::string names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        names += (names.empty() ? "" : ", ") + command->get_name();
    const std::vector<std::string> rest = app.remaining();
    if (rest.empty())
        return "no command given; the commands are " + names;
    const std::string& first = rest.front();
    return (first.starts_with("-") ? "unknown option " : "unknown command ") + first + "; the commands are " + names;
}

void AddFlash(CLI::App& app, FlashOptions& options, std::string& route, bool& noVerify)
{
    CLI::App* flash = app.add_subcommand("flash", "Update the first printer found with FILE");
    flash->add_option("FILE", options.file, "Firmware image: .bin for the ROM\nmonitor, .hex for the USB route")
        ->required();
    flash->add_option("--route", route, "Which route to use (default: auto)")
        ->check(CLI::IsMember(std::vector<std::string>{"auto", RouteName(Route::Samba), RouteName(Route::Usb)}));
    flash->add_option("--port", options.port, SystemTexts::kPortHelp)->check(CLI::Validator(EmptyName, "", ""));
    flash->add_option("--device", options.device, "Use this USB update device (its name as\nlist prints it)")
        ->check(CLI::Validator(EmptyName, "", ""));
    flash->add_option("--applets", options.appletDir,
                      "Folder holding tcl_lib/... with the\napplets (default: beside this program,\n"
                      "then the installed data folder)");
    flash->add_option("--wait", options.waitSeconds, "Seconds to wait for a printer\n(default: look once)")
        ->check(CLI::Validator(WaitProblem, "SECONDS", "seconds"));
    flash->add_flag("--quiet,-q", options.quiet, "Print no progress (with --all: one line\nper finished update)");
    flash->add_flag("--all", options.all, "Update every printer in update mode at\nonce (.bin: ROM-monitor route, .hex:\nUSB route)");
    flash->add_flag("--watch", options.watch, "Like --all, and go on updating printers\nas they are plugged in, until Ctrl-C");
    flash->add_option("--log", options.logPath, "Append one JSON line per finished update\nto this file")
        ->check(CLI::Validator(EmptyLog, "", ""));
    flash->add_flag("--no-verify", noVerify, "Do not read the image back before\nsetting the boot bit");
    flash->add_flag("--force", options.force,
                    "Write an image that does not look like\none for the route (not a vector table\n"
                    "for the chip, not Intel HEX)");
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

    CLI::App app{"Writes new firmware into SAM3S/SAM4S dot-matrix printers in\n"
                 "update mode, through the chip's ROM monitor (USB serial port\n"
                 "03EB:6124, a .bin image) or the printer's USB update device\n"
                 "(03EB:5730, an Intel HEX file sent as it is)."};
    app.set_version_flag("--version", std::string("verdane-cli ") + VERDANE_VERSION);
    app.footer(SystemTexts::ExitCodeHelp());
    // A path is never an option: CLI11 would take /tmp/fw.bin for a
    // Windows-style /option on Windows. Set before the subcommands, which copy it.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.add_subcommand("list", "List the printers in update mode on\nboth routes (exit 0: some, 69: none)");
    FlashOptions options;
    std::string route = "auto";
    bool noVerify = false;
    AddFlash(app, options, route, noVerify);
    ServiceOptions service;
    AddServiceCommands(app, options, service);

    try {
        app.parse(commandLine.Argc(), commandLine.Argv());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a bad command line by exception; it goes no further
        // than here. Without a command it knows, its words would not say which.
        const std::string why = app.get_subcommands().empty() ? NoCommand(app) : std::string(e.what());
        Report("wrong command line", why + " (see verdane-cli --help)");
        return kExitUsage;
    }
    options.verify = !noVerify;
    options.route = RouteNamed(route);
    if (const std::optional<int> serviced = RunServiceCommand(app, options, service))
        return *serviced;
    if (app.got_subcommand("list"))
        return RunList();
    if (const std::optional<std::string> conflict = FlashOptionsConflict(options)) {
        Report("wrong command line", *conflict);
        return kExitUsage;
    }
    return RunFlash(options);
}
