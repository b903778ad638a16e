// verdane-sim: a simulated printer controller in its ROM monitor, presented
// on a pseudo-terminal or as an emulated USB serial port around a command.
#include "sim/chip/Dump.h"
#include "SimModes.h"
#include "SimSignals.h"
#include "sim/chip/TimingModel.h"

#include "sim/usb/UsbPrinterMain.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

namespace sim {

bool DumpIfAsked(const SimOptions& options, SimDevice& device)
{
    std::string why;
    // An empty dumpDir means no dump was asked for and counts as success; otherwise why receives
    // WriteDump's reason on failure.
    if (options.dumpDir.empty() || WriteDump(device.chip(), options.dumpDir, &why))
        return true;
    std::fprintf(stderr, "verdane-sim: dump into %s failed: %s\n", options.dumpDir.c_str(), why.c_str());
    return false;
}

bool DumpIfAsked(const SimOptions& options, std::vector<std::unique_ptr<SimDevice>>& devices)
{
    // A single device dumps straight into the folder, with no printer-1 subfolder.
    if (devices.size() == 1)
        return DumpIfAsked(options, *devices[0]);
    bool ok = true;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SimOptions own = options;
        if (!own.dumpDir.empty())
            own.dumpDir += "/printer-" + std::to_string(i + 1);
        // The dump is called before the &&, so every device is dumped even after an earlier one
        // failed, and ok stays false once any fails.
        ok = DumpIfAsked(own, *devices[i]) && ok;
    }
    return ok;
}

}  // namespace sim

namespace {

bool AsksForUsbPrinter(int argc, char** argv)
{
    // Scanning stops at --, so a --usb meant for the wrapped command does not switch modes.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--usb") == 0)
            return true;
    return false;
}

int PrintLimitTime(const sim::SimOptions& options, const sim::ChipInfo& chip)
{
    const std::uintmax_t size = std::filesystem::file_size(options.limitTimeFile);
    // An image bigger than the flash is clamped to flashSize, so the time printed is the one for
    // the whole flash. Only the first printer's chip is used. A file_size error throws and ends in
    // main's catch with exit code 1.
    const sim::Micros limit = sim::LimitTime(chip, std::uint32_t(std::min<std::uintmax_t>(size, chip.flashSize)));
    std::printf("%lld\n", static_cast<long long>(limit.count()));
    return 0;
}

int Run(int argc, char** argv)
{
    sim::SimOptions options;
    // The USB update device's options are its own help's, listed once.
    if (const std::optional<int> exitCode =
            sim::ParseOptions(argc, argv, options, "The USB update device's options: verdane-sim --usb --help\n"))
        return *exitCode;
    std::string why;
    const std::optional<std::vector<sim::SimConfig>> configs = sim::MakeConfigs(options, &why);
    if (!configs) {
        std::fprintf(stderr, "verdane-sim: %s\n", why.c_str());
        return sim::kSimUsageExit;
    }
    if (const std::optional<std::string> ineffective = sim::IneffectiveOptions(options)) {
        std::fprintf(stderr, "verdane-sim: %s\n", ineffective->c_str());
        return sim::kSimUsageExit;
    }
    if (!options.limitTimeFile.empty())
        return PrintLimitTime(options, *configs->front().chip);
    sim::BlockSimSignals();
    std::vector<std::unique_ptr<sim::SimDevice>> devices;
    // SimDevice's copy is deleted, so it has no move either, and its members hold references to
    // one another; each device therefore lives on the heap and only the pointer moves.
    for (const sim::SimConfig& config : *configs)
        devices.push_back(std::make_unique<sim::SimDevice>(config));
    // With --pty, IneffectiveOptions has already refused more than one printer, so devices[0] is
    // the only device.
    return options.pty ? sim::RunPtyMode(options, *devices[0]) : sim::RunWrappedCommand(options, devices);
}

}  // namespace

int main(int argc, char** argv)
{
    // The USB update device is dispatched before the try block, so exceptions it throws are not
    // caught here.
    if (AsksForUsbPrinter(argc, argv))
        return RunUsbPrinterCommand(argc, argv);
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "verdane-sim: %s\n", error.what());
        return 1;
    }
}
