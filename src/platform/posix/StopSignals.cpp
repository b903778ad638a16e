// Stop requests on POSIX: SIGINT and SIGTERM counted by a handler, SIGPIPE
// ignored, and the two stop signals blocked in threads that must not take them.
#include "platform/StopSignals.h"

#include <atomic>
#include <csignal>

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

void EndOnStopRequests(int, int) {}

struct StopSignalsBlocked::Saved {
    sigset_t mask;
};

struct StopSignalCatcher::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignalsBlocked::StopSignalsBlocked() : m_saved(std::make_unique<Saved>())
{
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, &m_saved->mask);
}

StopSignalsBlocked::~StopSignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &m_saved->mask, nullptr);
}

StopSignalCatcher::StopSignalCatcher() : m_saved(std::make_unique<Saved>())
{
    g_interrupts.store(0);
    g_terminated.store(0);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal the program was started with ignored (a background job of a
    // script, nohup) stays ignored, as the one who started us asked.
    sigaction(SIGINT, nullptr, &m_saved->interrupt);
    sigaction(SIGTERM, nullptr, &m_saved->terminate);
    if (m_saved->interrupt.sa_handler != SIG_IGN)
        sigaction(SIGINT, &action, nullptr);
    if (m_saved->terminate.sa_handler != SIG_IGN)
        sigaction(SIGTERM, &action, nullptr);
}

StopSignalCatcher::~StopSignalCatcher()
{
    sigaction(SIGINT, &m_saved->interrupt, nullptr);
    sigaction(SIGTERM, &m_saved->terminate, nullptr);
}

int StopSignalCatcher::Interrupts() const
{
    return g_interrupts.load(std::memory_order_relaxed);
}

bool StopSignalCatcher::Terminated() const
{
    return g_terminated.load(std::memory_order_relaxed) != 0;
}
