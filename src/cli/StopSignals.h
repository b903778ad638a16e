// How verdane-cli treats signals. A closed output pipe never stops an update
// (SIGPIPE is ignored for the whole run). During an update the first Ctrl-C
// only warns, because stopping leaves the printer without working firmware; a
// second Ctrl-C, or SIGTERM, asks the route to stop at its next safe point.
// Outside an update both keep their default: the program ends at once.
// On Windows Ctrl-C counts as SIGINT and Ctrl-Break or closing the console
// as SIGTERM (console control events); there is no SIGPIPE to ignore.
#pragma once

#include <memory>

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
    struct Saved;  // what the system had before: a signal mask on POSIX
    std::unique_ptr<Saved> m_saved;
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
    // What has arrived since the update began; one implementation per system.
    static int Interrupts();
    static bool Terminated();

    struct Saved;  // the handlers we replaced
    std::unique_ptr<Saved> m_saved;
    bool m_warned = false;
    int m_exitCode = 0;
};
