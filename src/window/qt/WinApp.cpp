// The program's start over Qt: the QApplication and what the dialog program
// sets up around it before the application object runs.
#include "window/WinApp.h"

#include "window/GuiBindings.h"
#include "QtTranslations.h"

#include <QApplication>

int AfxWinMain(CWinApp& app, int argc, char** argv)
{
    QApplication qapp(argc, argv);
    // Desktops match the window to its menu entry and icon by this name.
    if (app.m_pszAppID != nullptr)
        QGuiApplication::setDesktopFileName(QString::fromUtf8(app.m_pszAppID));
    QtTranslations qtTexts;
    InstallGuiMessageBoxes();
    if (app.InitInstance())
        QApplication::exec();
    return app.ExitInstance();
}
