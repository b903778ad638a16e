// Stop requests on Windows: console control events. Ctrl-C is the interrupt;
// Ctrl-Break, closing the console, logging off and shutting down the
// termination. The handler runs on a thread of its own, so nothing needs
// blocking; a closed output pipe is a failed write, not a signal.
#include "platform/StopSignals.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminated{0};
std::atomic<bool> g_catching{false};  // an update is counting the requests
std::atomic<bool> g_ending{false};    // otherwise the program ends with these codes
std::atomic<int> g_interruptExit{0};
std::atomic<int> g_terminateExit{0};

bool EndsTheConsole(DWORD event)
{
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnControlEvent(DWORD event)
{
    if (!g_catching.load()) {
        if (!g_ending.load())
            return FALSE;  // the system's own handling
        ExitProcess(UINT(event == CTRL_C_EVENT ? g_interruptExit.load() : g_terminateExit.load()));
    }
    if (event == CTRL_C_EVENT) {
        g_interrupts.fetch_add(1);
        return TRUE;
    }
    g_terminated.store(1);
    // The system ends the program as soon as this returns (and at the
    // latest when its grace time is over): wait here while the update
    // stops at a safe point and the program prints its last line and ends,
    // which ends this thread too.
    if (EndsTheConsole(event))
        Sleep(INFINITE);
    return TRUE;
}

// One handler for the whole run, added once.
void AddHandler()
{
    static const bool added = SetConsoleCtrlHandler(OnControlEvent, TRUE) != FALSE;
    (void)added;
}

}  // namespace

struct StopSignalsBlocked::Saved {};
struct StopSignalCatcher::Saved {};

void IgnoreBrokenPipes() {}

void EndOnStopRequests(int interruptExit, int terminateExit)
{
    g_interruptExit.store(interruptExit);
    g_terminateExit.store(terminateExit);
    g_ending.store(true);
    AddHandler();
}

StopSignalsBlocked::StopSignalsBlocked() = default;
StopSignalsBlocked::~StopSignalsBlocked() = default;

StopSignalCatcher::StopSignalCatcher()
{
    g_interrupts.store(0);
    g_terminated.store(0);
    g_catching.store(true);
    AddHandler();
}

StopSignalCatcher::~StopSignalCatcher()
{
    g_catching.store(false);
}

int StopSignalCatcher::Interrupts() const
{
    return g_interrupts.load();
}

bool StopSignalCatcher::Terminated() const
{
    return g_terminated.load() != 0;
}
