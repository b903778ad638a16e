// Window calls over Qt's application object.
#include "window/Window.h"

#include "QtTypes.h"

#include <QApplication>

// A null handle is ignored. A minimized window is restored, raised and activated. If another
// window is the active modal dialog, it is raised again so it stays in front of the window it
// belongs to.
void BringWindowForward(HWND handle)
{
    QWidget* window = WidgetOf(handle);
    if (window == nullptr)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    QWidget* popup = QApplication::activeModalWidget();
    if (popup != nullptr && popup != window) {
        popup->raise();
        popup->activateWindow();
    }
}

void AfxMessageBeep()
{
    QApplication::beep();
}

void PumpWaitingMessages(int maxMs)
{
    // Handles pending events for at most maxMs milliseconds, then returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
}
