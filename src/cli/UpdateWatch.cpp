// The progress loop of a running update, and what signals do to it.
#include "Console.h"
#include "ExitCodes.h"
#include "FlashRoutes.h"
#include "UpdateSignals.h"

#include <chrono>
#include <thread>

namespace {

// Each pass of the loop draws, checks for a stop, then sleeps this long, so a signal is acted on
// within about one interval.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

}  // namespace

// The same decision on every system; only how the signals are counted differs.
bool UpdateSignals::StopRequested()
{
    // Once a stop code is set it stays: later calls return true at once, so ExitCode keeps the
    // signal that first stopped the update.
    if (m_exitCode != 0)
        return true;
    const int interrupts = m_catcher.Interrupts();
    if (m_catcher.Terminated())
        m_exitCode = kExitTerminated;
    else if (interrupts >= 2 || (interrupts == 1 && m_firstStops))
        m_exitCode = kExitInterrupted;
    if (m_exitCode != 0)
        return true;
    if (interrupts == 1 && !m_warned) {
        m_warned = true;
        Report("not stopping", "stopping now would leave the printer without working firmware; "
                               "the update goes on (press Ctrl-C again to stop anyway)");
    }
    return false;
}

std::optional<int> WatchUpdate(const UpdateWatch& watch, ProgressPrinter& progress)
{
    UpdateSignals signals(watch.harmless);
    {
        const StopSignalsBlocked blocked;
        if (!watch.start())
            return std::nullopt;
    }
    const auto draw = [&] {
        if (watch.show)
            watch.show();
        else
            progress.Update(watch.percent());
    };
    bool stopAsked = false;
    while (!watch.finished()) {
        draw();
        // The stop is requested only once; the loop keeps drawing until the route itself reports
        // finished, so the route picks its safe point.
        if (!stopAsked && signals.StopRequested()) {
            watch.stop(signals.ExitCode());
            stopAsked = true;
        }
        std::this_thread::sleep_for(kProgressInterval);
    }
    draw();
    // An update that ended on its own returns 0, even if a lone Ctrl-C only warned.
    return stopAsked ? signals.ExitCode() : 0;
}
