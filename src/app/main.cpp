// verdane: the firmware update dialog.
#include "GuiBindings.h"
#include "VerdaneApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    InstallGuiMessageBoxes();
    CVerdaneApp app;
    return AfxWinMain(app);
}
