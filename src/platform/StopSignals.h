// The stop requests a console program receives, counted per system: SIGINT
// and SIGTERM on POSIX; on Windows Ctrl-C, and Ctrl-Break or closing the
// console (console control events). What a count means for an update is the
// program's decision, not this layer's.
#pragma once

#include <memory>

// A closed output pipe must never end a program in the middle of a device
// write: SIGPIPE is ignored for the whole run (Windows has none).
void IgnoreBrokenPipes();

// Outside an update a stop request ends the program at once, with the status
// a shell reports for it. Call it first in main(), before any thread starts.
// On POSIX the stop signals are then blocked in every thread and one thread
// waits for them, so they arrive whatever other threads (or a preloaded
// library) do with their signal masks; outside an update it ends the program
// as the signal's default action would. Windows would end the program with
// its own code (or, under Wine, 0), so a handler there exits with these.
void EndOnStopRequests(int interruptExit, int terminateExit);

// Blocks SIGINT and SIGTERM in the calling thread while it lives, so that a
// thread started meanwhile inherits the block: a stop request never lands in
// the middle of a device wait (once EndOnStopRequests ran, every thread has
// them blocked already).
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

// Catches the stop requests while it lives and counts them; back to the
// defaults when it goes. On Windows, closing the console (or logging off)
// holds the system's handler until the program has ended: returning from it
// would let the system end the program at once, in the middle of a write.
class StopSignalCatcher {
public:
    StopSignalCatcher();
    ~StopSignalCatcher();
    StopSignalCatcher(const StopSignalCatcher&) = delete;
    StopSignalCatcher& operator=(const StopSignalCatcher&) = delete;

    int Interrupts() const;   // Ctrl-C presses since it was made
    bool Terminated() const;  // SIGTERM, Ctrl-Break or the console closing

private:
    struct Saved;  // the handlers we replaced
    std::unique_ptr<Saved> m_saved;
};
