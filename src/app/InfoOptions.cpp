// The dialog program's help, version and refusals.
#include "InfoOptions.h"

#include <cstring>

namespace {

// Printed as it stands by --help; the exit codes it names, 64 and 69, are kDialogExitUsage and
// kDialogExitNoDisplay, so change the text along with them.
constexpr const char* kHelp =
    "Usage: verdane [--help | --version]\n"
    "Opens the firmware update dialog for SAM3S/SAM4S dot-matrix printers.\n"
    "\n"
    "The dialog looks for a printer in update mode every 200 ms: on the chip's\n"
    "ROM monitor (USB serial port 03EB:6124, a .bin image written through a flash\n"
    "applet) and on the printer's USB update device (03EB:5730, a .hex file sent\n"
    "as it is). Choose the firmware file, confirm, and a progress bar follows the\n"
    "update. The dialog's texts are Chinese; one copy runs per user.\n"
    "\n"
    "Options:\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the dialog was closed (or a second copy was refused);\n"
    "64 for an argument it does not take; 69 when there is no display to show\n"
    "it on.\n"
    "\n"
    "The folder of the last firmware file is remembered in\n"
    "$XDG_CONFIG_HOME/verdane/verdane.ini (by default ~/.config/verdane/verdane.ini).\n"
    "With VERDANE_TRACE=FILE in the environment every command sent to a printer\n"
    "and its answer are written into FILE (a protocol trace to send along with a\n"
    "failed update).\n"
    "For scripts and machines without a display use verdane-cli.\n";

}  // namespace

std::optional<int> AnswerInfoOption(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    // No argument at all: nothing is answered and main goes on to start the dialog.
    if (argc < 2)
        return std::nullopt;
    // Only an exact single argument is answered; `verdane --help x` falls to the refusal below.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        std::fputs(kHelp, out);
    else if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        std::fputs("verdane " VERDANE_VERSION "\n", out);
    else {
        // The first argument the dialog does not take: an option it does not
        // know, or anything after --help or --version.
        const bool info = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
        // When argv[1] is --help or --version, argc is above 2 here, so argv[2] exists: `--help x`
        // refuses 'x'.
        const char* unknown = info ? argv[2] : argv[1];
        // Only a first argument starting with '-' is an unknown option; `-x` after --help is still
        // an unexpected argument.
        std::fprintf(err, "verdane: %s '%s': the dialog takes only --help or --version (see verdane --help)\n",
                     !info && unknown[0] == '-' ? "unknown option" : "unexpected argument", unknown);
        std::fflush(err);
        return kDialogExitUsage;
    }
    // A failed flush of out, such as a closed stdout, turns the answer into exit code 1.
    return std::fflush(out) == 0 ? 0 : 1;
}
