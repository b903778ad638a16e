// Synchronous signal handling for the main loop.
#include "SimSignals.h"

#include <pthread.h>

namespace sim {

const sigset_t& SimSignals()
{
    // Built once, on the first call; blocking and waiting then use the same set.
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD})
            sigaddset(&s, signal);
        return s;
    }();
    return set;
}

void BlockSimSignals()
{
    pthread_sigmask(SIG_BLOCK, &SimSignals(), nullptr);
}

int WaitForSignal(std::chrono::milliseconds timeout, bool* fromKernel)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    // The time-out is split into whole seconds and the rest in nanoseconds: 1500 ms gives 1 s and
    // 500'000'000 ns.
    const timespec span{time_t(seconds.count()), long((timeout - seconds).count()) * 1'000'000};
    siginfo_t info{};
    const int signal = sigtimedwait(&SimSignals(), &info, &span);
    if (fromKernel != nullptr)
        *fromKernel = signal > 0 && info.si_code == SI_KERNEL;
    // sigtimedwait gives -1 on a time-out or error, and that is reported as 0.
    return signal > 0 ? signal : 0;
}

}  // namespace sim
