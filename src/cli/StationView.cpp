// The station's lines and table, written through the console.
#include "StationView.h"

#include "Console.h"
#include "JobLines.h"

#include <algorithm>
#include <cstdio>

namespace {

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

}  // namespace

std::string StationView::RunningLine(const std::string& name, const std::string& chip, StationPhase phase,
                                     unsigned percent)
{
    const bool counted = phase == StationPhase::Writing || phase == StationPhase::Verifying;
    return Pad(name, 16) + " " + Pad(ChipOrDash(chip), 12) + " " + Pad(PhaseName(phase), 9) +
           (counted ? " " + std::to_string(std::min(percent, 100u)) + "%" : "");
}

std::string StationView::FinishedLine(const UpdateRecord& r)
{
    const std::string head = Pad(r.name, 16) + " " + Pad(ChipOrDash(r.chipName), 12) + " ";
    if (r.exitCode == 0)
        return head + "ok: " + DoneSummary(r);
    return head + (r.stopped ? "stopped: " : "FAILED: ") + r.step + ": " + r.reason + " (exit " +
           std::to_string(r.exitCode) + ")";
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

void StationView::Draw(const std::vector<const PrinterUpdate*>& running, const std::vector<UpdateRecord>& finished)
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
    // its end; none may wrap, or the count of lines to go up would be wrong.
    const int columns = TerminalColumns(stdout);
    const auto fit = [columns](std::string line) {
        if (columns > 1 && line.size() >= std::size_t(columns))
            line.resize(std::size_t(columns - 1));
        return line;
    };
    std::string text = m_drawn > 0 ? "\x1b[" + std::to_string(m_drawn) + "A" : "";
    for (const UpdateRecord& r : finished)
        text += "\r" + fit(FinishedLine(r)) + "\x1b[K\n";
    for (const PrinterUpdate* update : running)
        text += "\r" + fit(RunningLine(update->Name(), update->Chip(), update->Phase(), update->Percent())) + "\x1b[K\n";
    text += "\x1b[J";
    ConsoleWrite(stdout, text);
    m_drawn = int(running.size());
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
