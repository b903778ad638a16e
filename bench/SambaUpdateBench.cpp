// 256 KB into the simulated SAM4S4 with the timing model on, with the
// simulator's stand-in applets (the model carries out each command) and with
// our own applets (their machine code on the emulated core, the flash
// controller charging each page and erase). For each: the model's limit time
// (the data at link speed plus page programming and erases), the time the
// route takes from the start of the update to its published outcome, and
// their ratio; then the same update without the verify step, and what the
// verify costs. Prints figures; asserts nothing.
#include "sim/chip/AppletRunner.h"
#include "sim/transport/PtyServer.h"
#include "samba/RomMonitorServer.h"
#include "samba/SambaUpdater.h"
#include "sim/chip/SimDevice.h"
#include "sim/chip/TimingModel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <thread>

namespace {

constexpr std::uint32_t kImageBytes = 256 * 1024;

std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b)
{
    return (a + b - 1) / b;
}

// The buffer our flash applet offers: whole erase units from 0x20001400 to the
// end of SRAM, at most 64 KB (applets/src/applet.h sizes it the same way).
std::uint32_t OurAppletBufferSize(const sim::ChipInfo& chip)
{
    const bool sam4s = chip.pageSize == 512;
    const std::uint32_t unit = sam4s ? 16 * chip.pageSize : chip.pageSize;
    const std::uint32_t room = (chip.sramSize - 0x1400) / unit * unit;
    return std::min<std::uint32_t>(room, 0x10000);
}

// The monitor commands a minimal host needs for the same flow: one per server
// call the worker makes, an applet run being G alone (the monitor answers the
// next read only once the applet is back).
std::uint32_t MinimalCommands(const sim::ChipInfo& chip, std::uint32_t image, std::uint32_t bufferSize,
                              bool checksum)
{
    constexpr std::uint32_t run = 3;  // G, then the command and status words
    const std::uint32_t regions = CeilDiv(image, chip.lockRegionSize);
    const std::uint32_t chunks = CeilDiv(image, bufferSize);
    std::uint32_t n = 2;                     // mode switch, chip id
    n += 2 * (1 + 3 + run);                  // two applets: S, three mailbox words, run
    n += 2 + regions * (2 + run);            // unlock: flash size, region size; per region
    n += 2 + chunks * (1 + 4 + run + 1);     // write: buffer address and size; per chunk S, words, run, count
    n += 1;                                  // the ROM monitor's stack pointer
    n += 3 + run;                            // boot-from-flash bit cleared before the first write
    n += checksum ? 3 + run + 1 : CeilDiv(image, kVerifyBlockBytes);  // checksum run, or read-back
    n += 1 + regions * (2 + run);            // lock
    n += 3 + run;                            // boot-from-flash bit
    return n;
}

struct Run {
    bool succeeded = false;
    double seconds = 0;
    std::uint32_t commands = 0;
    double modelled = 0;  // the device's modelled time alone (no load of this machine in it)
};

// One update from start to published outcome on a fresh simulated SAM4S4.
Run Update(const char* appletDir, bool verify)
{
    sim::SimConfig config;
    config.chip = sim::FindChip("sam4s4");
    sim::SimDevice device(config);
    sim::PtyServer pty(device.monitor(), /*timing=*/true);
    pty.Start();

    const std::string path = pty.SlavePath();
    auto server = std::make_shared<RomMonitorServer>(
        MonitorTimeouts{}, [path] { return std::vector<SystemPort>{{path, "pts", kMonitorVendorId, kMonitorProductId}}; });
    CSambaUpdater samba([server](int&) { return server; });
    samba.SetAppletDir(appletDir);
    samba.SetVerifyAfterWrite(verify);
    if (!samba.FindBootloaderPort() || !samba.OpenPort() || samba.IdentifyChip() != 4) {
        std::puts("no SAM4S4 behind the port");
        return {};
    }
    auto image = std::make_unique<std::uint8_t[]>(kImageBytes);
    for (std::uint32_t i = 0; i < kImageBytes; ++i)
        image[i] = std::uint8_t(i * 7);
    // Firmware that can start (stack pointer in SRAM, reset vector inside the
    // image): the route refuses any other image.
    const std::uint32_t vectors[2] = {0x20001000, 0x00400101};
    std::memcpy(image.get(), vectors, sizeof vectors);
    samba.SetFirmware(std::move(image), kImageBytes);

    const auto start = std::chrono::steady_clock::now();
    samba.StartUpdate();
    while (samba.WorkerState() == 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Run run{samba.WorkerState() == 6,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            device.monitor().CommandCount(), double(pty.ModelledTime().count()) / 1e6};
    pty.Stop();
    return run;
}

// The fastest of three updates: the machine's other work only ever adds time.
Run BestOf(const char* appletDir, bool verify)
{
    Run best = Update(appletDir, verify);
    for (int i = 1; i < 3 && best.succeeded; ++i) {
        const Run run = Update(appletDir, verify);
        if (!run.succeeded || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

int Measure(const char* label, const char* appletDir, std::uint32_t bufferSize)
{
    const sim::ChipInfo& chip = *sim::FindChip("sam4s4");
    const Run verified = BestOf(appletDir, true);
    const Run unverified = BestOf(appletDir, false);
    if (!verified.succeeded || !unverified.succeeded)
        return std::printf("== %s: an update failed\n", label), 1;
    const double measured = verified.seconds;
    const double limit = double(sim::LimitTime(chip, kImageBytes).count()) / 1e6;
    // The verify: the applet's checksum over the image at the core's clock.
    const double limitWithVerify =
        limit + double(sim::CoreTime(std::uint64_t(kImageBytes) * sim::kChecksumCyclesPerByte).count()) / 1e6;
    const std::uint32_t commands = verified.commands;
    // What the model charges for this very conversation: the limit plus one
    // round trip per command. The gap to the measured time is ours.
    const double conversation = limit + double(commands) * double(sim::kCommandRoundTrip.count()) / 1e6;
    const std::uint32_t minimal = MinimalCommands(chip, kImageBytes, bufferSize, true);

    std::printf("== %s\n", label);
    std::printf("model's limit time   : %8.3f s  (256 KB at link speed, page programming, erases)\n", limit);
    std::printf("start to outcome     : %8.3f s\n", measured);
    std::printf("limit / measured     : %8.3f    goal >= 0.95\n", limit / measured);
    std::printf("limit incl. checksum : %8.3f s  ratio to measured %.3f\n", limitWithVerify,
                limitWithVerify / measured);
    std::printf("monitor commands     : %8u    per update (one round trip each in the model)\n", commands);
    std::printf("minimal host         : %8u    commands for the same flow; ours / minimal %.3f, goal <= 1.02\n",
                minimal, double(commands) / minimal);
    std::printf("limit + round trips  : %8.3f s  ratio to measured %.3f (the host's own overhead)\n", conversation,
                conversation / measured);
    std::printf("without verify       : %8.3f s\n", unverified.seconds);
    std::printf("with / without verify: %8.3f    goal <= 1.03 (measured, best of three)\n",
                verified.seconds / unverified.seconds);
    std::printf("  in modelled time   : %8.3f    (%.3f s / %.3f s of device time, the same in every run)\n",
                verified.modelled / unverified.modelled, verified.modelled, unverified.modelled);
    return 0;
}

}  // namespace

int main()
{
    const sim::ChipInfo& chip = *sim::FindChip("sam4s4");
    if (const int failed = Measure("stand-in applets (the simulator carries out each command)", VERDANE_SIM_APPLET_DIR,
                                   sim::AppletBufferSize(chip)))
        return failed;
    return Measure("our applets (machine code on the emulated core, the flash controller's times)", VERDANE_BIN_DIR,
                   OurAppletBufferSize(chip));
}
