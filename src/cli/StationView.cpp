// The station's lines, status line and table, written through the console.
#include "StationView.h"

#include "Console.h"
#include "JobLines.h"

#include <algorithm>
#include <cstdio>

namespace {

// A terminal that does not say how wide it is is taken for the usual width.
constexpr int kDefaultColumns = 80;

std::string Pad(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.resize(width, ' ');
    return text;
}

std::string Fixed(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string ChipOrDash(const std::string& chip)
{
    return chip.empty() ? "-" : chip;
}

// How many characters a line may have on a terminal of that many columns.
std::size_t Room(int columns)
{
    return columns > 0 ? std::size_t(columns - 1) : std::string::npos;
}

// The text cut to at most room bytes, never inside a UTF-8 character.
std::string Cut(std::string text, std::size_t room)
{
    if (text.size() <= room)
        return text;
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// A printer's line: its name and chip, what must stay (kept, at most
// keptWidest characters as it changes), and details that may be cut. The
// name goes first when the room is short, then the chip.
std::string Fitted(const std::string& name, const std::string& chip, const std::string& kept,
                   std::size_t keptWidest, const std::string& details, std::size_t room)
{
    const std::string chipHead = Pad(ChipOrDash(chip), 12) + " ";
    for (const std::string& head : {Pad(name, 16) + " " + chipHead, chipHead})
        if (head.size() + keptWidest <= room)
            return Cut(head + kept + details, room);
    return Cut(kept + details, room);
}

}  // namespace

std::string StationView::RunningLine(const std::string& name, const std::string& chip, StationPhase phase,
                                     unsigned percent, int columns)
{
    const bool counted = phase == StationPhase::Writing || phase == StationPhase::Verifying;
    const std::string phaseText = Pad(PhaseName(phase), 9);
    const std::string kept = phaseText + (counted ? " " + std::to_string(std::min(percent, 100u)) + "%" : "");
    // Measured at 100%: the name does not come and go as the count grows.
    const std::size_t widest = counted ? phaseText.size() + 5 : kept.size();
    return Fitted(name, chip, kept, widest, "", Room(columns));
}

std::string StationView::FinishedLine(const UpdateRecord& r, int columns)
{
    if (r.exitCode == 0)
        return Fitted(r.name, r.chipName, "ok", 2, ": " + DoneSummary(r), Room(columns));
    const std::string result = r.stopped ? "stopped" : "FAILED";
    return Fitted(r.name, r.chipName, result, result.size(),
                  ": " + r.step + ": " + r.reason + " (exit " + std::to_string(r.exitCode) + ")", Room(columns));
}

std::string StationView::StatusLine(const StationStatus& status, std::size_t running, int columns)
{
    std::string state = running > 0 ? std::to_string(running) + " updating" : "";
    if (!status.taking)
        state += (state.empty() ? "" : ", ") + std::string("taking no more printers");
    else if (running == 0)
        state = "waiting for printers";
    const std::string counts = std::to_string(status.ok) + " ok, " + std::to_string(status.failed) + " failed";
    const std::size_t room = Room(columns);
    for (const std::string& line : {state + " | " + counts + " | " + status.image + " sha256:" +
                                        status.sha256.substr(0, 16),
                                    state + " | " + counts + " | " + status.image, state + " | " + counts})
        if (line.size() <= room)
            return line;
    return Cut(state + " | " + counts, room);
}

std::vector<std::string> StationView::SummaryLines(const std::vector<UpdateRecord>& records)
{
    std::size_t width = 7;
    for (const UpdateRecord& r : records)
        width = std::max(width, r.name.size());
    std::vector<std::string> lines{Pad("printer", width) + "  result   bytes     seconds  failed step: reason"};
    for (const UpdateRecord& r : records) {
        const char* result = r.exitCode == 0 ? "ok" : r.stopped ? "stopped" : "FAILED";
        std::string line = Pad(r.name, width) + "  " + Pad(result, 7) + "  " + Pad(std::to_string(r.bytesWritten), 8) +
                           "  " + Pad(Fixed(r.seconds, "%.1f"), 7);
        if (r.exitCode != 0)
            line += "  " + r.step + ": " + r.reason;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void StationView::Draw(const std::vector<const PrinterUpdate*>& running, const std::vector<UpdateRecord>& finished,
                       const StationStatus* status)
{
    if (!m_live) {
        for (const UpdateRecord& r : finished) {
            if (r.exitCode == 0)
                ConsoleLine(FinishedLine(r));
            else
                Report(r.name + ": " + r.step, r.reason);
        }
        return;
    }
    // Up to the block's first line, then every line rewritten and cleared to
    // its end, fitted to the width the terminal has now; none may wrap, or
    // the count of lines to go up would be wrong.
    const int told = TerminalColumns(stdout);
    const int columns = told > 0 ? told : kDefaultColumns;
    std::string block;
    for (const PrinterUpdate* update : running)
        block += "\r" + RunningLine(update->Name(), update->Chip(), update->Phase(), update->Percent(), columns) +
                 "\x1b[K\n";
    if (status)
        block += "\r" + StatusLine(*status, running.size(), columns) + "\x1b[K\n";
    const std::string frame = std::to_string(columns) + "\n" + block;
    if (finished.empty() && frame == m_lastFrame)
        return;  // the screen shows it already
    std::string text = m_drawn > 0 ? "\x1b[" + std::to_string(m_drawn) + "A" : "";
    for (const UpdateRecord& r : finished)
        text += "\r" + FinishedLine(r, columns) + "\x1b[K\n";
    text += block + "\x1b[J";
    ConsoleWrite(stdout, text);
    m_drawn = int(running.size()) + (status ? 1 : 0);
    m_lastFrame = frame;
}

void StationView::Summary(const std::vector<UpdateRecord>& records) const
{
    if (!m_live || records.empty())
        return;
    std::string text = "\n";
    for (const std::string& line : SummaryLines(records))
        text += line + "\n";
    ConsoleWrite(stdout, text);
}
