// Progress output: a bar with percentage and rate on a terminal, plain
// percentage lines otherwise, nothing when quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

class ProgressPrinter {
public:
    enum class Style { Bar, Lines, Quiet };

    // label names the phase on each line ("verify 40%"); none for the write.
    ProgressPrinter(Style style, std::uint64_t totalBytes, std::FILE* out = stdout, const char* label = nullptr);
    static Style StyleFor(bool quiet, std::FILE* out);

    // Called often; prints only when the percentage changes (bar: also the rate).
    void Update(unsigned percent);
    void Finish(bool ok);
    // Ends this phase's output; another phase follows.
    void EndPhase();

private:
    Style m_style;
    std::uint64_t m_total;
    std::FILE* m_out;
    const char* m_label;
    int m_lastPercent = -1;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
