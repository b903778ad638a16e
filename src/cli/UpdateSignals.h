// What signals do to a running update. A closed output pipe never stops it.
// The first Ctrl-C only warns, because stopping leaves the printer without
// working firmware; a second Ctrl-C, or SIGTERM, asks the route to stop at
// its next safe point. Outside an update both keep their default: the
// program ends at once.
#pragma once

#include "platform/StopSignals.h"

// Catches the stop requests for the length of one update.
class UpdateSignals {
public:
    // firstStops: nothing is written, so the first Ctrl-C stops at once.
    explicit UpdateSignals(bool firstStops = false) : m_firstStops(firstStops) {}
    // Called from the progress loop: prints the warning after the first
    // Ctrl-C; true once the update is to stop.
    bool StopRequested();
    // 130 when Ctrl-C stopped the update, 143 when SIGTERM did.
    int ExitCode() const { return m_exitCode; }

private:
    StopSignalCatcher m_catcher;
    bool m_firstStops;
    bool m_warned = false;
    int m_exitCode = 0;
};
