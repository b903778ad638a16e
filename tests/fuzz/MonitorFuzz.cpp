// libFuzzer target: arbitrary bytes into the ROM-monitor emulation (parser,
// commands, applet runs). The first byte picks the chip (its top bits a
// sector-filling applet and a wrong bit), the second the
// faults and how the rest is cut into pieces.
#include "sim/chip/SimDevice.h"

#include <cstddef>
#include <cstdint>

namespace {

sim::SimConfig ConfigFrom(std::uint8_t chipByte, std::uint8_t faultByte)
{
    sim::SimConfig config;
    config.chip = &sim::Chips()[chipByte % sim::Chips().size()];
    // Enough for our applets' commands on small data; an endless loop in
    // random code then costs milliseconds, not seconds.
    config.instructionBudget = 2'000'000;
    if (faultByte & 0x01)
        config.monitorFaults.garbageFrom = 3;
    if (faultByte & 0x02)
        config.appletFaults.writeLimit = 100;
    if (faultByte & 0x04)
        config.appletFaults.zeroRegionSize = true;
    if (faultByte & 0x08)
        config.appletFaults.failures.push_back({sim::kCommandUnlock, 1, sim::kStatusUnprotectFail});
    if (chipByte & 0x40)
        config.appletFaults.sectorFill = 4096;
    if (chipByte & 0x80)
        config.appletFaults.flipBitAt = 100;
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    sim::SimDevice device(ConfigFrom(data[0], data[1]));
    const std::size_t piece = 1 + (data[1] >> 4) * 8;  // 1 to 121 bytes at a time
    for (std::size_t at = 2; at < size; at += piece) {
        device.monitor().Feed(std::span(data + at, std::min(piece, size - at)));
        device.monitor().TakeOutput();  // dropped piece by piece: long reads stay bounded
        device.monitor().TakeDelay();
    }
    return 0;
}
