// The program's start over Qt: the QApplication and what the dialog program
// sets up around it before the application object runs.
#include "window/WinApp.h"

#include "window/GuiBindings.h"
#include "QtTranslations.h"

#include <QApplication>

#include <cstdlib>

namespace {

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> WindowSystemMissing()
{
    // Only the platforms that draw on a desktop need one: offscreen, vnc or
    // a frame buffer named in QT_QPA_PLATFORM do not.
    const std::string platform = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    const bool desktop = platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
    if (!desktop || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
        return std::nullopt;
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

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
