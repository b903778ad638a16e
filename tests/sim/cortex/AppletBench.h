// A chip with its flash controller and emulated core, and our applet files
// loaded and run on it the way the ROM monitor would: the image at the
// applet address, the mailbox words written, G at the applet address.
#pragma once

#include "sim/chip/Chip.h"
#include "sim/cortex/CortexCore.h"
#include "sim/cortex/FlashController.h"
#include "TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cortextest {

constexpr std::uint32_t kAppletAddress = 0x20000800;
constexpr std::uint32_t kCommand = kAppletAddress + 0x40, kStatus = kCommand + 4;
constexpr std::uint32_t kArg0 = kCommand + 8, kArg1 = kCommand + 12, kArg2 = kCommand + 16, kArg3 = kCommand + 20;
constexpr std::uint32_t kInit = 0, kWrite = 2, kLock = 4, kUnlock = 5, kGpnvm = 6, kUniqueId = 0x11;
constexpr std::uint32_t kFeatureUniqueId = 1u << 1;  // vector word 9 of a file that offers kUniqueId
constexpr std::uint32_t kStatusFail = 0x0F;

inline std::string AppletPath(const std::string& kind, const std::string& chip)
{
    return std::string(VERDANE_APPLET_DIR) + "/tcl_lib/at91" + chip + "-ek/applet-" + kind + "-" + chip + ".bin";
}

// Old firmware: bytes no update wrote, so that an erase that was skipped shows.
inline std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed = 0x9E3779B9)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1664525 + 1013904223;
        byte = std::uint8_t(seed >> 24);
    }
    return bytes;
}

class AppletBench {
public:
    explicit AppletBench(const sim::ChipInfo& info, sim::ControllerFaults withFaults = {},
                         std::uint64_t budget = sim::kDefaultInstructionBudget, std::uint32_t cidr = 0)
        : faults(withFaults), chip(info, cidr ? cidr : info.cidr), flash(chip, faults), core(chip, flash, budget)
    {
    }

    void WriteWord(std::uint32_t address, std::uint32_t value) { chip.Write(address, value, 4); }
    std::uint32_t ReadWord(std::uint32_t address) const { return chip.Read(address, 4); }
    void WriteBlock(std::uint32_t address, const std::vector<std::uint8_t>& data)
    {
        for (std::size_t i = 0; i < data.size(); ++i)
            chip.WriteByte(address + std::uint32_t(i), data[i]);
    }

    // Loads an applet file and runs its initialise command; the status.
    std::uint32_t Load(const std::string& kind)
    {
        const std::vector<std::uint8_t> image = ReadFile<Bytes>(AppletPath(kind, chip.Info().name));
        if (image.empty())
            return 0xDEADBEEF;
        WriteBlock(kAppletAddress, image);
        WriteWord(kArg0, 0);
        WriteWord(kArg2, 0);
        const std::uint32_t status = Command(kInit);
        buffer = ReadWord(kArg1);
        return status;
    }
    // Runs the command in the mailbox; the status, or 0xDEADBEEF when the
    // code never came back.
    std::uint32_t Command(std::uint32_t command)
    {
        WriteWord(kCommand, command);
        last = core.Run(kAppletAddress);
        return last.returned ? ReadWord(kStatus) : 0xDEADBEEF;
    }
    std::uint32_t Command(std::uint32_t command, std::uint32_t arg0)
    {
        WriteWord(kArg0, arg0);
        return Command(command);
    }
    std::uint32_t Gpnvm(std::uint32_t action, std::uint32_t bit)
    {
        WriteWord(kArg1, bit);
        return Command(kGpnvm, action);
    }
    // One write command of data at offset from the applet's own buffer.
    std::uint32_t Write(std::uint32_t offset, const std::vector<std::uint8_t>& data)
    {
        WriteBlock(buffer, data);
        WriteWord(kArg0, buffer);
        WriteWord(kArg1, std::uint32_t(data.size()));
        WriteWord(kArg2, offset);
        return Command(kWrite);
    }
    std::vector<std::uint8_t> FlashBytes(std::uint32_t offset, std::size_t size) const
    {
        const auto bytes = chip.Flash().subspan(offset, size);
        return {bytes.begin(), bytes.end()};
    }

    sim::ControllerFaults faults;
    sim::Chip chip;
    sim::FlashController flash;
    sim::CortexCore core;
    sim::CortexRun last;
    std::uint32_t buffer = 0;  // the flash applet's buffer, from its initialise
};

}  // namespace cortextest
