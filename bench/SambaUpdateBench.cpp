// 256 KB into the simulated SAM4S4 with the timing model on, twice: with the
// simulator's stand-in applets (the model carries out each command) and with
// our own applets (their machine code on the emulated core, the flash
// controller charging each page and erase). For each: the model's limit time
// (the data at link speed plus page programming and erases), the time the
// route takes from the start of the update to its published outcome, and
// their ratio. Prints figures; asserts nothing.
#include "PtyServer.h"
#include "RomMonitorServer.h"
#include "SambaUpdater.h"
#include "SimDevice.h"
#include "TimingModel.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr std::uint32_t kImageBytes = 256 * 1024;

int Measure(const char* label, const char* appletDir)
{
    sim::SimConfig config;
    config.chip = sim::FindChip("sam4s4");
    sim::SimDevice device(config);
    sim::PtyServer pty(device.monitor(), /*timing=*/true);
    pty.Start();

    const std::string path = pty.SlavePath();
    auto server = std::make_shared<RomMonitorServer>(
        MonitorTimeouts{}, [path] { return std::vector<SystemPort>{{path, "pts", kMonitorVendorId, kMonitorProductId}}; });
    SetSambaServerFactory([server](int&) { return server; });

    CSambaUpdater samba;
    samba.m_appletDir = appletDir;
    if (!samba.FindBootloaderPort())
        return std::puts("no port"), 1;
    samba.m_server->SbOpen(reinterpret_cast<const std::uint8_t*>(samba.m_portName.get()), &samba.m_portHandle);
    if (samba.m_portHandle == 0 || samba.IdentifyChip() != 4)
        return std::puts("no SAM4S4 behind the port"), 1;
    samba.m_firmware.reset(new std::uint8_t[kImageBytes]);
    for (std::uint32_t i = 0; i < kImageBytes; ++i)
        samba.m_firmware[i] = std::uint8_t(i * 7);
    samba.m_firmwareLength = kImageBytes;

    const auto start = std::chrono::steady_clock::now();
    samba.StartUpdate();
    while (samba.m_workerState.load(std::memory_order_acquire) == 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double limit = double(sim::LimitTime(*config.chip, kImageBytes).count()) / 1e6;
    const std::uint32_t commands = device.monitor().CommandCount();
    // What the model charges for this very conversation: the limit plus one
    // round trip per command. The gap to the measured time is ours.
    const double conversation = limit + double(commands) * double(sim::kCommandRoundTrip.count()) / 1e6;

    std::printf("== %s\n", label);
    std::printf("outcome              : %s\n", samba.m_workerState.load() == 6 ? "succeeded" : "failed");
    std::printf("model's limit time   : %8.3f s  (256 KB at link speed, page programming, erases)\n", limit);
    std::printf("start to outcome     : %8.3f s\n", measured);
    std::printf("limit / measured     : %8.3f    goal >= 0.95\n", limit / measured);
    std::printf("monitor commands     : %8u    (one round trip each in the model)\n", commands);
    std::printf("limit + round trips  : %8.3f s  ratio to measured %.3f (the host's own overhead)\n", conversation,
                conversation / measured);
    pty.Stop();
    return 0;
}

}  // namespace

int main()
{
    if (const int failed = Measure("stand-in applets (the simulator carries out each command)", VERDANE_SIM_APPLET_DIR))
        return failed;
    return Measure("our applets (machine code on the emulated core, the flash controller's times)", VERDANE_BIN_DIR);
}
