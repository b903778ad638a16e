// Our application base: InitInstance and ExitInstance, run in the usual order
// by AfxWinMain. A false InitInstance skips the message loop.
#pragma once

class CDialog;

class CWinApp {
public:
    CWinApp() = default;
    virtual ~CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }

    CDialog* m_pMainWnd = nullptr;  // the dialog run as the main window
};

// InitInstance, then the message loop when it returned true, then ExitInstance,
// whose result is the process's exit code.
int AfxWinMain(CWinApp& app);
