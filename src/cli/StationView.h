// What a station run shows: on a terminal, one line per running update
// redrawn in place and a summary table at the end; otherwise (or quiet) one
// line per finished update.
#pragma once

#include "Station.h"

#include <vector>

class StationView {
public:
    explicit StationView(bool live) : m_live(live) {}

    // Live: the finished updates' last lines above, the running ones below.
    // Otherwise one line each for the finished ones.
    void Draw(const std::vector<const PrinterUpdate*>& running, const std::vector<UpdateRecord>& finished);
    // Another line was written meanwhile: the block starts afresh below it.
    void Forget() { m_drawn = 0; }
    // Live only: the table of every update of the run.
    void Summary(const std::vector<UpdateRecord>& records) const;

    static std::string RunningLine(const std::string& name, const std::string& chip, StationPhase phase,
                                   unsigned percent);
    static std::string FinishedLine(const UpdateRecord& record);
    static std::vector<std::string> SummaryLines(const std::vector<UpdateRecord>& records);

private:
    bool m_live;
    int m_drawn = 0;  // running lines on the screen below the cursor's line
};
