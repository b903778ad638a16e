// Start-up of the dialog program: single instance, then the dialog run modally.
#include "VerdaneApp.h"

#include "dialog/FW_Dialog.h"
#include "platform/MessageBox.h"
#include "window/Window.h"

CVerdaneApp::CVerdaneApp()
{
    // The menu entry's name (org.verdane.Verdane.desktop).
    m_pszAppID = "org.verdane.Verdane";
}

const char* CVerdaneApp::GuardName()
{
    return "针式打印机专用工具";
}

bool CVerdaneApp::InitInstance()
{
    m_guard = std::make_unique<InstanceGuard>(GuardName());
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
            BringWindowForward(m_pMainWnd->GetSafeHwnd());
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
