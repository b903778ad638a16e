// A time-out as an object: started once, asked whether it has expired and how
// much time is left. Every wait on a device is bounded by one of these.
#pragma once

#include <chrono>

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(std::chrono::milliseconds budget) : m_end(Clock::now() + budget) {}

    bool Expired() const { return Clock::now() >= m_end; }

    // Milliseconds left, never negative.
    int RemainingMs() const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now());
        return left.count() > 0 ? int(left.count()) : 0;
    }

private:
    Clock::time_point m_end;
};
