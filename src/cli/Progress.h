// Progress output: a bar with percentage and rate redrawn in place on a
// terminal (as wide as the terminal allows), plain percentage lines
// otherwise, nothing when quiet; and the one closing line of an update.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressPrinter {
public:
    enum class Style { Bar, Lines, Quiet };

    // label names the phase on each line ("verify 40%"); none for the write.
    // columns: the terminal's width; 0 asks the terminal at each redraw.
    ProgressPrinter(Style style, std::uint64_t totalBytes, std::FILE* out = stdout, const char* label = nullptr,
                    int columns = 0);
    ~ProgressPrinter();
    ProgressPrinter(const ProgressPrinter&) = delete;
    ProgressPrinter& operator=(const ProgressPrinter&) = delete;
    static Style StyleFor(bool quiet, std::FILE* out);

    // Called often; prints only when the percentage changes (bar: also the rate).
    void Update(unsigned percent);
    // Ends this phase's output; another phase or the closing line follows.
    void EndPhase();

    // The bar's line for this width, at most columns - 1 characters (a line
    // that reaches the last column wraps on many terminals): the bar takes
    // all the room the label, the percentage and the rate leave.
    static std::string BarLine(const char* label, unsigned percent, double kibPerSecond, int columns);

private:
    Style m_style;
    std::uint64_t m_total;
    std::FILE* m_out;
    const char* m_label;
    int m_columns;
    int m_lastPercent = -1;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The closing line of an update that went through, unless quiet:
// "wrote 262144 bytes in 4.7 s (verified)".
std::string FinishedLine(std::uint64_t bytes, std::chrono::steady_clock::duration took, bool verified);
