// verdane: the firmware update dialog.
#include "GuiBindings.h"
#include "InfoOptions.h"
#include "QtTranslations.h"
#include "VerdaneApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = AnswerInfoOption(argc, argv, stdout))
        return *answered;
    QApplication qapp(argc, argv);
    // The menu entry's name: desktops match the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.verdane.Verdane"));
    QtTranslations qtTexts;
    InstallGuiMessageBoxes();
    CVerdaneApp app;
    return AfxWinMain(app);
}
