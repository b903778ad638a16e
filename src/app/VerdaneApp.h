// The application: one running copy per user, and the update dialog run modally.
#pragma once

#include "window/InstanceGuard.h"
#include "window/WinApp.h"

#include <memory>

class CVerdaneApp : public CWinApp {
public:
    CVerdaneApp();

    bool InitInstance() override;
    int ExitInstance() override;

    // The guard's name; the dialog window carries the same title.
    static const char* GuardName();

private:
    std::unique_ptr<InstanceGuard> m_guard;
};
