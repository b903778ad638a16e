// verdane: the firmware update dialog.
#include "InfoOptions.h"
#include "VerdaneApp.h"
#include "window/WinApp.h"

#include <cstdio>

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
    CVerdaneApp app;
    return AfxWinMain(app, argc, argv);
}
