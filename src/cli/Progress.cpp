#include "ConsoleText.h"
#include "Progress.h"

#include <string>
#include <unistd.h>

ProgressPrinter::ProgressPrinter(Style style, std::uint64_t totalBytes, std::FILE* out, const char* label)
    : m_style(style), m_total(totalBytes), m_out(out), m_label(label)
{
}

ProgressPrinter::Style ProgressPrinter::StyleFor(bool quiet, std::FILE* out)
{
    if (quiet)
        return Style::Quiet;
    return ::isatty(::fileno(out)) ? Style::Bar : Style::Lines;
}

void ProgressPrinter::Update(unsigned percent)
{
    if (percent > 100)
        percent = 100;
    if (m_style == Style::Quiet || int(percent) == m_lastPercent)
        return;
    m_lastPercent = int(percent);
    if (m_style == Style::Lines) {
        PrintText(m_out, "%s%s%u%%\n", m_label ? m_label : "", m_label ? " " : "", percent);
        std::fflush(m_out);
        return;
    }
    constexpr unsigned kWidth = 40;
    const unsigned filled = percent * kWidth / 100;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double kib = double(m_total) * percent / 100.0 / 1024.0;
    const double rate = seconds > 0 ? kib / seconds : 0;
    PrintText(m_out, "\r%s%s[%s%s] %3u%%  %7.1f KiB/s", m_label ? m_label : "", m_label ? " " : "",
                 std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent, rate);
    std::fflush(m_out);
}

void ProgressPrinter::EndPhase()
{
    if (m_style == Style::Bar && m_lastPercent >= 0)
        PrintText(m_out, "\n");
    m_lastPercent = -1;
    std::fflush(m_out);
}

void ProgressPrinter::Finish(bool ok)
{
    EndPhase();
    if (m_style != Style::Quiet && ok)
        PrintText(m_out, "done\n");
    std::fflush(m_out);
}
