// Serves a monitor on one end of a byte stream (the master side of a
// pseudo-terminal) on its own thread. The host may close and reopen its end
// at will; serving goes on until Stop, or until the monitor unplugs itself.
#pragma once

#include "sim/chip/Monitor.h"
#include "UniqueFd.h"

#include <atomic>
#include <functional>
#include <thread>

namespace sim {

class FdServer {
public:
    // fd stays the caller's; it is made non-blocking. With timing, the
    // device's modelled time is slept before each answer.
    FdServer(Monitor& monitor, int fd, bool timing);
    ~FdServer();
    FdServer(const FdServer&) = delete;
    FdServer& operator=(const FdServer&) = delete;

    // Run on the serving thread when the monitor unplugs, as its last act.
    std::function<void()> onUnplug;

    void Start();
    void Stop();  // idempotent; returns when the thread has ended
    bool Unplugged() const { return m_unplugged.load(); }
    // The device time modelled so far (slept or not): a figure free of the
    // machine's own load, for benchmarks.
    Micros ModelledTime() const { return Micros(m_modelled.load()); }

private:
    void Serve();
    bool WaitForHost();
    bool ServeInput(const std::uint8_t* data, std::size_t size);
    bool SendAll(const std::vector<std::uint8_t>& bytes);
    bool SleepUnlessStopped(Micros time);

    Monitor& m_monitor;
    int m_fd;
    bool m_timing;
    UniqueFd m_wake;
    std::atomic<bool> m_unplugged{false};
    std::atomic<std::int64_t> m_modelled{0};  // microseconds
    std::thread m_thread;
};

}  // namespace sim
