// How verdane-cli treats signals. A closed output pipe never stops an update
// (SIGPIPE is ignored for the whole run). During an update the first Ctrl-C
// only warns, because stopping leaves the printer without working firmware; a
// second Ctrl-C, or SIGTERM, asks the route to stop at its next safe point.
// Outside an update both keep their default: the program ends at once.
#pragma once

#include <csignal>

void IgnoreBrokenPipes();

// Blocks SIGINT and SIGTERM in the calling thread while it lives, so that a
// thread started meanwhile inherits the block: the handlers then run on the
// main thread (or a library's), never in the middle of a device wait.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t m_old;
};

// Catches SIGINT and SIGTERM for the length of one update.
class UpdateSignals {
public:
    UpdateSignals();
    ~UpdateSignals();  // back to the defaults
    UpdateSignals(const UpdateSignals&) = delete;
    UpdateSignals& operator=(const UpdateSignals&) = delete;

    // Called from the progress loop: prints the warning after the first
    // Ctrl-C; true once the update is to stop.
    bool StopRequested();
    // 130 when Ctrl-C stopped the update, 143 when SIGTERM did.
    int ExitCode() const { return m_exitCode; }

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    bool m_warned = false;
    int m_exitCode = 0;
};
