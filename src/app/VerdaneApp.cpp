#include "VerdaneApp.h"

#include "FW_Dialog.h"
#include "MessageBox.h"

#include <QApplication>
#include <QDialog>

namespace {

// Brings the dialog forward, restored if minimised, with any box it has open.
void BringForward(QWidget* window)
{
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

}  // namespace

const char* CVerdaneApp::GuardName()
{
    return "针式打印机专用工具";
}

bool CVerdaneApp::InitInstance()
{
    m_guard = std::make_unique<InstanceGuard>(QString::fromUtf8(GuardName()));
    if (m_guard->TryAcquire() == InstanceGuard::Result::HeldElsewhere) {
        AfxMessageBox("实例程序已经运行，请退出！", MB_OK | MB_ICONQUESTION);
        m_guard->RequestActivation();
        return false;
    }
    // Acquired, or no lock could be made at all: then we run unguarded.

    CFW_Dialog dialog;
    m_pMainWnd = &dialog;
    m_guard->ListenForActivation([this] {
        if (m_pMainWnd != nullptr)
            BringForward(m_pMainWnd->GetSafeHwnd());
    });
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

int CVerdaneApp::ExitInstance()
{
    if (m_guard)
        m_guard->Release();
    return 0;
}
