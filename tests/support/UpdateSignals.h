// verdane-cli interrupted in the middle of an update, as a shell user does it:
// waiting for its progress and for its Ctrl-C warning, and the rows of signals
// that stop it, whichever route the update takes.
#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <vector>

// Waits until the update has written at least percent.
bool ReachPercent(ChildProcess& cli, int percent, std::chrono::milliseconds budget);

// Waits until the first Ctrl-C's warning is out, so the next signal is a second one.
bool Warned(const ChildProcess& cli, std::chrono::milliseconds budget);

// One way to stop an update: the signals sent in turn, and the exit status it ends with.
struct StopCase {
    const char* name;
    std::vector<int> signals;
    int exitCode;
};

// Sends signals in turn. A first Ctrl-C only warns, so its warning is awaited
// before the next signal; false when it does not come.
bool SendStopSignals(ChildProcess& cli, const std::vector<int>& signals, std::chrono::milliseconds budget);
