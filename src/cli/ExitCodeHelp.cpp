// The exit-code table of --help: the same on every system but for the two
// entries each system's texts give.
#include "SystemTexts.h"

#include <string>

namespace SystemTexts {

// The table is built once, in a function-local static whose initialisation C++ makes thread-safe,
// so every call returns the same pointer and it stays valid until static destruction.
const char* ExitCodeHelp()
{
    // Wrapping the first literal in std::string makes each following + concatenate instead of
    // adding pointers. The entries for 77 and 143 are spliced in from kNoPermissionExit and
    // kTerminatedExit, so only they differ between systems, and the severity order at the end is
    // listed for --all and --watch runs.
    static const std::string table =
        std::string("Exit codes:\n"
                    "  0    the printer was updated (list: a printer was found; verify:\n"
                    "       the flash equals the file; info, read: done; --dry-run: the\n"
                    "       update would start)\n"
                    "  1    verify: the flash differs from the file\n"
                    "  64   wrong command line\n"
                    "  65   the image does not fit the printer, or is no image for the route\n"
                    "       (read: --size is more than the flash)\n"
                    "  66   the firmware file is missing, unreadable, empty, a folder,\n"
                    "       not a regular file, or 4 GiB or more\n"
                    "  69   no printer in update mode found (within --wait), or --port or\n"
                    "       --device names nothing there\n"
                    "  70   internal failure\n"
                    "  73   the update log (--log), the trace (--trace) or read's FILE\n"
                    "       could not be written\n"
                    "  74   device or I/O failure (unplugged, no answer, applet refused, the\n"
                    "       applets not found, --port names something that is no serial port)\n"
                    "  75   the printer is in use by another program\n"
                    "  77   ") +
        kNoPermissionExit +
        "\n"
        "  130  a second Ctrl-C stopped the update (the first one only warns;\n"
        "       a verify or a dry run stops at the first)\n"
        "  143  " +
        kTerminatedExit +
        "\n"
        "With --all or --watch: 0 when every update succeeded, else the most\n"
        "severe code among them, in this order: 143, 130, 70, 65, 73, 77, 75,\n"
        "74, 69 (verify --all: then 1)\n";
    return table.c_str();
}

}  // namespace SystemTexts
