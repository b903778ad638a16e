// The program's start over Win32: the common controls and real message boxes,
// then the application object's InitInstance, the message loop when it asks
// for one, and ExitInstance.
#include "window/WinApp.h"

#include "window/GuiBindings.h"
#include "Win32Api.h"

// A Windows program always has its desktop.
std::optional<std::string> WindowSystemMissing()
{
    return std::nullopt;
}

// The desktop grouping name (m_pszAppID) is left to the system here: it
// groups a program's windows with the shortcut that started it by the
// program's path, which is what a shortcut without a name of its own expects.
int AfxWinMain(CWinApp& app, int, char**)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    InstallGuiMessageBoxes();
    if (app.InitInstance()) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return app.ExitInstance();
}
