// SbReadWord round trips per second over a pseudo-terminal against the
// simulated monitor, and our side's CPU time per round trip. The bare wire
// (write the request, wait, read four bytes) is measured in the same run, so
// the ratio shows what the server adds. Prints figures; asserts nothing.
#include "sim/transport/PtyServer.h"
#include "samba/RomMonitorServer.h"
#include "sim/chip/SimDevice.h"

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>

namespace {

constexpr std::uint32_t kCidr = 0x400E0740;

struct Figures {
    double tripsPerSecond = 0;
    double cpuMicrosPerTrip = 0;
    int failures = 0;
};

double ThreadCpuMicros()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

Figures MeasureOnce(int trips, const std::function<bool()>& trip)
{
    Figures figures;
    const double cpuStart = ThreadCpuMicros();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < trips; ++i)
        figures.failures += trip() ? 0 : 1;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    figures.tripsPerSecond = trips / wall.count();
    figures.cpuMicrosPerTrip = (ThreadCpuMicros() - cpuStart) / trips;
    return figures;
}

// A warm-up, then the best of three runs: the machine is shared, and the
// first trips pay for cold caches and thread wake-ups.
Figures Measure(int trips, const std::function<bool()>& trip)
{
    MeasureOnce(trips / 10 + 1, trip);
    Figures best;
    for (int run = 0; run < 3; ++run) {
        const Figures figures = MeasureOnce(trips, trip);
        if (run == 0 || figures.tripsPerSecond > best.tripsPerSecond)
            best = figures;
    }
    return best;
}

// The wire alone: our port class, no server, no handle table, no parsing.
Figures Bare(const std::string& path, int trips)
{
    RomMonitorError error = kMonitorOk;
    auto port = OpenSerialPort(path, error);
    if (!port)
        return {0, 0, trips};
    auto exchange = [&](const char* request, std::size_t replyBytes) {
        const Deadline deadline(std::chrono::seconds(2));
        if (port->Write({reinterpret_cast<const std::uint8_t*>(request), std::strlen(request)}, deadline) != kMonitorOk)
            return false;
        std::uint8_t buffer[16];
        std::size_t total = 0, got = 0;
        while (total < replyBytes) {
            if (port->Read({buffer, sizeof buffer}, got, deadline) != kMonitorOk)
                return false;
            total += got;
        }
        return true;
    };
    exchange("N#", 2);
    return Measure(trips, [&] { return exchange("w400E0740,#", 4); });
}

Figures ThroughServer(const std::string& path, int trips)
{
    RomMonitorServer server;
    std::int32_t handle = 0;
    if (server.OpenPath(path, &handle) != kMonitorOk)
        return {0, 0, trips};
    const Figures figures = Measure(trips, [&] {
        std::int32_t value = 0, error = -1;
        server.SbReadWord(handle, &value, std::int32_t(kCidr), &error);
        return error == kMonitorOk;
    });
    server.SbClose(handle);
    return figures;
}

void Report(const char* title, bool timing, int trips)
{
    sim::SimConfig config;
    config.chip = sim::FindChip("sam4s4");
    sim::SimDevice device(config);
    sim::PtyServer pty(device.monitor(), timing);
    pty.Start();
    const Figures bare = Bare(pty.SlavePath(), trips);
    const Figures ours = ThroughServer(pty.SlavePath(), trips);
    std::printf("%s (best of 3 runs of %d round trips)\n", title, trips);
    std::printf("  %-22s %10.0f trips/s %8.1f us CPU/trip  failures %d\n", "bare wire", bare.tripsPerSecond,
                bare.cpuMicrosPerTrip, bare.failures);
    std::printf("  %-22s %10.0f trips/s %8.1f us CPU/trip  failures %d\n", "SbReadWord (server)",
                ours.tripsPerSecond, ours.cpuMicrosPerTrip, ours.failures);
    if (bare.tripsPerSecond > 0 && bare.cpuMicrosPerTrip > 0)
        std::printf("  server/bare: rate %.2f, CPU %.2f\n", ours.tripsPerSecond / bare.tripsPerSecond,
                    ours.cpuMicrosPerTrip / bare.cpuMicrosPerTrip);
}

}  // namespace

int main()
{
    Report("Simulated monitor, no device timing", false, 10000);
    Report("Simulated monitor, USB full-speed timing (about 1 ms per command)", true, 200);
    return 0;
}
