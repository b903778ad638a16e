// verdane: the firmware update dialog.
#include "InfoOptions.h"
#include "VerdaneApp.h"
#include "window/WinApp.h"

#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// VERDANE_TRACE=FILE: every command the dialog sends a printer and its
// answer, for a technician to send along with a failed update. A trace that
// cannot be written is said on stderr; the dialog runs all the same.
void StartTraceIfAsked()
{
    const char* path = std::getenv("VERDANE_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    std::string why;
    if (!StartTrace(path, "verdane " VERDANE_VERSION, &why))
        std::fprintf(stderr, "verdane: cannot write the trace %s: %s\n", path, why.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = AnswerInfoOption(argc, argv, stdout, stderr))
        return *answered;
    // Said plainly, before a toolkit that finds no display aborts the program.
    if (const std::optional<std::string> missing = WindowSystemMissing()) {
        std::fprintf(stderr, "verdane: the dialog needs a display: %s; verdane-cli updates printers without one\n",
                     missing->c_str());
        return kDialogExitNoDisplay;
    }
    StartTraceIfAsked();
    CVerdaneApp app;
    return AfxWinMain(app, argc, argv);
}
