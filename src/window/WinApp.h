// Our application base: InitInstance and ExitInstance, run in the usual order
// by AfxWinMain, which also starts the window system for the program.
#pragma once

#include <optional>
#include <string>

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
    // The name under which the desktop groups the program's windows with its
    // menu entry and icon; null for none.
    const char* m_pszAppID = nullptr;
};

// Starts the window system with the program's command line (the toolkit's own
// texts in the user's language, real message boxes), then runs InitInstance,
// the message loop when it returned true, and ExitInstance, whose result is
// the process's exit code.
int AfxWinMain(CWinApp& app, int argc, char** argv);

// Why the window system cannot be reached at all, found before any of it is
// started (a toolkit that finds no display ends the program on the spot);
// nothing when it can be tried.
std::optional<std::string> WindowSystemMissing();
