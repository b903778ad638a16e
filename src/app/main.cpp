// verdane: the firmware update dialog.
#include "InfoOptions.h"
#include "VerdaneApp.h"
#include "window/WinApp.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = AnswerInfoOption(argc, argv, stdout))
        return *answered;
    CVerdaneApp app;
    return AfxWinMain(app, argc, argv);
}
