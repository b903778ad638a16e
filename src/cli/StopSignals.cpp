/*
 * Counts SIGINT and flags SIGTERM from a handler into two lock-free atomics, which
 * UpdateSignals::StopRequested polls from the progress loop and turns into an exit code that then
 * stays set. UpdateSignals installs that handler for the length of one update and puts back the
 * earlier handlers when it ends. StopSignalsBlocked masks both signals in its thread while it
 * lives. IgnoreBrokenPipes sets SIGPIPE to be ignored.
 */
#include "StopSignals.h"

#include "ExitCodes.h"

#include <atomic>
#include <cstdio>

namespace {

// Written by the handler, read by the progress loop; lock-free, so safe in a handler.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminated{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal)
{
    if (signal == SIGINT)
        g_interrupts.fetch_add(1, std::memory_order_relaxed);
    else
        g_terminated.store(1, std::memory_order_relaxed);
}

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignalsBlocked::StopSignalsBlocked()
{
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
}

StopSignalsBlocked::~StopSignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

UpdateSignals::UpdateSignals()
{
    // The counters start from zero, so signals that arrived during an earlier update do not count
    // toward this one; SA_RESTART makes interrupted system calls resume rather than fail.
    g_interrupts.store(0);
    g_terminated.store(0);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal the program was started with ignored (a background job of a
    // script, nohup) stays ignored, as the one who started us asked.
    sigaction(SIGINT, nullptr, &m_oldInt);
    sigaction(SIGTERM, nullptr, &m_oldTerm);
    if (m_oldInt.sa_handler != SIG_IGN)
        sigaction(SIGINT, &action, nullptr);
    if (m_oldTerm.sa_handler != SIG_IGN)
        sigaction(SIGTERM, &action, nullptr);
}

UpdateSignals::~UpdateSignals()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}

bool UpdateSignals::StopRequested()
{
    if (m_exitCode != 0)
        return true;
    const int interrupts = g_interrupts.load(std::memory_order_relaxed);
    // SIGTERM outranks any number of interrupts, and once m_exitCode is set, every later call
    // returns true at once without reading the counters.
    if (g_terminated.load(std::memory_order_relaxed) != 0)
        m_exitCode = kExitTerminated;
    else if (interrupts >= 2)
        m_exitCode = kExitInterrupted;
    if (m_exitCode != 0)
        return true;
    // A single Ctrl-C prints the warning only once, and the update goes on.
    if (interrupts == 1 && !m_warned) {
        m_warned = true;
        std::fputs("verdane-cli: stopping now would leave the printer without working firmware; "
                   "the update goes on (press Ctrl-C again to stop anyway)\n",
                   stderr);
    }
    return false;
}
