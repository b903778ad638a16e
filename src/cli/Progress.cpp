// The progress bar and lines of verdane-cli, written through the console.
#include "Progress.h"

#include "Console.h"

#include <algorithm>

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kMinBar = 10;
// A rate over less time than this is noise: a phase that is over in a
// millisecond would read hundreds of millions of KiB/s.
constexpr double kLeastSecondsForRate = 0.25;

std::string Prefix(const char* label)
{
    return label ? std::string(label) + " " : std::string();
}

std::string Format(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

ProgressPrinter::ProgressPrinter(Style style, std::uint64_t totalBytes, std::FILE* out, const char* label,
                                 int columns)
    : m_style(style), m_total(totalBytes), m_out(out), m_label(label), m_columns(columns)
{
}

ProgressPrinter::~ProgressPrinter()
{
    EndPhase();
}

ProgressPrinter::Style ProgressPrinter::StyleFor(bool quiet, std::FILE* out)
{
    if (quiet)
        return Style::Quiet;
    return IsTerminal(out) ? Style::Bar : Style::Lines;
}

std::string ProgressPrinter::BarLine(const char* label, unsigned percent, double kibPerSecond, int columns)
{
    const int room = std::max(columns, 1) - 1;
    const std::string head = Prefix(label);
    const std::string pct = Format("%3.0f%%", percent);
    const std::string rate = kibPerSecond > 0 ? Format("  %8.1f KiB/s", kibPerSecond) : std::string(14, ' ');
    // What the bar leaves: label, brackets and a space, the percentage.
    const int fixed = int(head.size() + 3 + pct.size());
    for (const std::string& tail : {rate, std::string()}) {
        const int bar = room - fixed - int(tail.size());
        if (bar >= kMinBar) {
            const int filled = int(percent) * bar / 100;
            return head + "[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] " + pct + tail;
        }
    }
    const std::string bare = head + pct;
    return bare.substr(0, std::size_t(std::max(room, 0)));
}

void ProgressPrinter::Update(unsigned percent)
{
    percent = std::min(percent, 100u);
    if (m_style == Style::Quiet || int(percent) == m_lastPercent)
        return;
    m_lastPercent = int(percent);
    if (m_style == Style::Lines) {
        ConsoleWrite(m_out, Prefix(m_label) + std::to_string(percent) + "%\n");
        return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double kib = double(m_total) * percent / 100.0 / 1024.0;
    const double rate = seconds >= kLeastSecondsForRate ? kib / seconds : 0;
    // The width as it is now: the terminal may have been resized since the
    // last drawing, and whatever that one left beyond this one is erased.
    const int columns = m_columns > 0 ? m_columns : TerminalColumns(m_out);
    ConsoleWrite(m_out, "\r" + BarLine(m_label, percent, rate, columns > 0 ? columns : kDefaultColumns) + "\x1b[K");
    MarkBarLineOpen(m_out);
}

void ProgressPrinter::EndPhase()
{
    if (m_style == Style::Bar && m_lastPercent >= 0)
        EndBarLine();
    m_lastPercent = -1;
}

std::string FinishedLine(std::uint64_t bytes, std::chrono::steady_clock::duration took, bool verified)
{
    const double seconds = std::chrono::duration<double>(took).count();
    return "wrote " + std::to_string(bytes) + " bytes in " + Format("%.1f", seconds) + " s (" +
           (verified ? "verified" : "not verified") + ")";
}
