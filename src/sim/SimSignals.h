// The signals verdane-sim reacts to, taken synchronously: blocked in every
// thread and collected by the main loop with a time-out.
#pragma once

#include <chrono>
#include <csignal>

namespace sim {

// Blocks SIGINT, SIGTERM, SIGUSR1, SIGUSR2 and SIGCHLD; call before any thread starts.
void BlockSimSignals();
const sigset_t& SimSignals();
// The next of those signals, or 0 when none came within the time. *fromKernel
// (when given) says whether the kernel sent it (the terminal's interrupt key,
// a child's end) rather than a program's kill().
int WaitForSignal(std::chrono::milliseconds timeout, bool* fromKernel = nullptr);

}  // namespace sim
