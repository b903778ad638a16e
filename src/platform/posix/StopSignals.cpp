// Stop requests on POSIX: SIGINT and SIGTERM are blocked in every thread from
// the start and taken by one thread that waits for them (sigwait). Where they
// arrive, then, does not depend on which threads the system, a library or a
// preloaded one (which may save and restore signal masks as it likes) leaves
// them open in. A handler does the same work should one arrive elsewhere
// anyway. SIGPIPE is ignored.
#include "platform/StopSignals.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace {

// Written by the waiting thread or a handler, read by the progress loops;
// lock-free, so safe in a handler.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminated{0};
std::atomic<int> g_catchers{0};  // StopSignalCatchers alive: while any is, requests are counted
std::atomic<bool> g_ignoreInterrupt{false}, g_ignoreTerminate{false};
static_assert(std::atomic<int>::is_always_lock_free);

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// One stop request, from the waiting thread or a handler: counted while a
// catcher lives; otherwise the program ends as the signal's default action
// would end it, with the status a shell reports for it. Async-signal-safe.
void OnStop(int signal)
{
    if ((signal == SIGINT ? g_ignoreInterrupt : g_ignoreTerminate).load(std::memory_order_relaxed))
        return;  // started with it ignored (a background job, nohup): it stays so
    if (g_catchers.load(std::memory_order_acquire) > 0) {
        if (signal == SIGINT)
            g_interrupts.fetch_add(1, std::memory_order_relaxed);
        else
            g_terminated.store(1, std::memory_order_relaxed);
        return;
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(signal, &defaults, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

extern "C" void OnStopSignal(int signal)
{
    OnStop(signal);
}

extern "C" void* WaitForStops(void*)
{
    const sigset_t set = StopSet();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0)
            OnStop(signal);
    }
    return nullptr;
}

// Once per process: the original dispositions noted, the stop signals blocked
// in the calling thread (and so in every thread it starts from then on), the
// handler set, and the waiting thread started.
void StartWaiting()
{
    static const bool started = [] {
        struct sigaction original {};
        sigaction(SIGINT, nullptr, &original);
        g_ignoreInterrupt = original.sa_handler == SIG_IGN;
        sigaction(SIGTERM, nullptr, &original);
        g_ignoreTerminate = original.sa_handler == SIG_IGN;
        const sigset_t set = StopSet();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (!g_ignoreInterrupt)
            sigaction(SIGINT, &action, nullptr);
        if (!g_ignoreTerminate)
            sigaction(SIGTERM, &action, nullptr);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attributes, 64 * 1024);
        pthread_t waiter;
        const bool ok = pthread_create(&waiter, &attributes, WaitForStops, nullptr) == 0;
        pthread_attr_destroy(&attributes);
        return ok;
    }();
    static_cast<void>(started);
}

}  // namespace

void EndOnStopRequests(int, int)
{
    StartWaiting();
}

struct StopSignalsBlocked::Saved {
    sigset_t mask;
};

struct StopSignalCatcher::Saved {};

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
    StartWaiting();
    g_interrupts.store(0);
    g_terminated.store(0);
    g_catchers.fetch_add(1, std::memory_order_acq_rel);
}

StopSignalCatcher::~StopSignalCatcher()
{
    g_catchers.fetch_sub(1, std::memory_order_acq_rel);
}

int StopSignalCatcher::Interrupts() const
{
    return g_interrupts.load(std::memory_order_relaxed);
}

bool StopSignalCatcher::Terminated() const
{
    return g_terminated.load(std::memory_order_relaxed) != 0;
}
