// Stop requests on Windows: console control events. Ctrl-C is the interrupt,
// Ctrl-Break and closing the console the termination. The handler runs on a
// thread of its own, so nothing needs blocking; a closed output pipe is a
// failed write, not a signal.
#include "StopSignals.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminated{0};

BOOL WINAPI OnControlEvent(DWORD event)
{
    if (event == CTRL_C_EVENT)
        g_interrupts.fetch_add(1);
    else
        g_terminated.store(1);
    return TRUE;
}

}  // namespace

struct StopSignalsBlocked::Saved {};
struct StopSignalCatcher::Saved {};

void IgnoreBrokenPipes() {}

StopSignalsBlocked::StopSignalsBlocked() = default;
StopSignalsBlocked::~StopSignalsBlocked() = default;

StopSignalCatcher::StopSignalCatcher()
{
    g_interrupts.store(0);
    g_terminated.store(0);
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

StopSignalCatcher::~StopSignalCatcher()
{
    SetConsoleCtrlHandler(OnControlEvent, FALSE);
}

int StopSignalCatcher::Interrupts() const
{
    return g_interrupts.load();
}

bool StopSignalCatcher::Terminated() const
{
    return g_terminated.load() != 0;
}
