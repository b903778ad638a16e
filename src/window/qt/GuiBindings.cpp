// Message boxes as Qt windows, shown by the UI thread whichever thread asks.
#include "window/GuiBindings.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {

int ShowQtBox(const MessageBoxCall& call)
{
    // The icon is one field of the style, as on Windows.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (call.style & 0xF0) {
    case MB_ICONSTOP: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    // No owner window: the box stands on its own, as the routes expect.
    QMessageBox box(icon, QString::fromStdString(call.caption.value_or(AfxGetAppName())),
                    QString::fromStdString(call.text), QMessageBox::Ok);
    box.exec();
    return 1;  // IDOK
}

int ShowOnGuiThread(const MessageBoxCall& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return 1;
    if (QThread::currentThread() == app->thread())
        return ShowQtBox(call);
    // A worker's box is shown by the UI thread; the worker waits until it is closed.
    int result = 1;
    QMetaObject::invokeMethod(app, [&] { result = ShowQtBox(call); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

void InstallGuiMessageBoxes()
{
    SetMessageBoxSink(ShowOnGuiThread);
}
