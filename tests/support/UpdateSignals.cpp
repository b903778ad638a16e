// Waiting on verdane-cli's update and stopping it with signals (UpdateSignals.h).
#include "UpdateSignals.h"

#include <csignal>
#include <string>
#include <unistd.h>

bool ReachPercent(ChildProcess& cli, int percent, std::chrono::milliseconds budget)
{
    // A line matches once its percentage reaches or passes the target, so a skipped value still
    // counts; a line without a percentage gives -1.
    return cli.WaitForLine([percent](const std::string& line) { return PercentOf(line) >= percent; }, budget);
}

bool Warned(const ChildProcess& cli, std::chrono::milliseconds budget)
{
    // Polls every 20 ms until the budget runs out; each poll reads the whole stderr collected so
    // far.
    for (auto end = std::chrono::steady_clock::now() + budget; std::chrono::steady_clock::now() < end;) {
        if (cli.Err().find("Ctrl-C again") != std::string::npos)
            return true;
        ::usleep(20000);
    }
    return false;
}

bool SendStopSignals(ChildProcess& cli, const std::vector<int>& signals, std::chrono::milliseconds budget)
{
    for (std::size_t i = 0; i < signals.size(); ++i) {
        cli.Signal(signals[i]);
        // Only a SIGINT sent first waits for the warning; every later signal is sent right away.
        if (i == 0 && signals[i] == SIGINT && !Warned(cli, budget))
            return false;
    }
    return true;
}
