// What a station run shows: on a terminal, one line per running update
// redrawn in place (with --watch a status line below them) and a summary
// table at the end; otherwise (or quiet) one line per finished update.
#pragma once

#include "Station.h"

#include <cstddef>
#include <string>
#include <vector>

// What --watch's status line tells: whether printers are still taken, the
// image, and how the updates so far went.
struct StationStatus {
    bool taking = true;
    std::string image;   // the image's file name
    std::string sha256;  // its SHA-256 in hex
    std::size_t ok = 0, failed = 0;
};

class StationView {
public:
    explicit StationView(bool live) : m_live(live) {}

    // Live: the finished updates' last lines above, the running ones below,
    // then the status line when there is one; every line fits the terminal's
    // width as it is now. Otherwise one line each for the finished ones.
    void Draw(const std::vector<const PrinterUpdate*>& running, const std::vector<UpdateRecord>& finished,
              const StationStatus* status = nullptr);
    // Another line was written meanwhile: the block starts afresh below it.
    void Forget()
    {
        m_drawn = 0;
        m_lastFrame.clear();
    }
    // Live only: the table of every update of the run.
    void Summary(const std::vector<UpdateRecord>& records) const;

    // The lines, fitted to a terminal of that many columns (0: as long as
    // they come): at most columns - 1 characters, since a line that reaches
    // the last column wraps on many terminals. Where the room is short the
    // printer's name goes first, then the chip; the percentage and the
    // result ("ok", "FAILED") are cut only when nothing else is left; a
    // finished line's details are cut before the name goes.
    static std::string RunningLine(const std::string& name, const std::string& chip, StationPhase phase,
                                   unsigned percent, int columns = 0);
    static std::string FinishedLine(const UpdateRecord& record, int columns = 0);
    // What the station does now, then the counts, then the image and the
    // start of its SHA-256; what does not fit is left off from the right.
    static std::string StatusLine(const StationStatus& status, std::size_t running, int columns = 0);
    static std::vector<std::string> SummaryLines(const std::vector<UpdateRecord>& records);

private:
    bool m_live;
    int m_drawn = 0;          // lines of the block on the screen above the cursor's line
    std::string m_lastFrame;  // the block as last drawn, at the width then; unchanged, it is not drawn again
};
