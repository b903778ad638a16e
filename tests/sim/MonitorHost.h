// A minimal host for the tests: speaks the monitor's normal-mode protocol to
// an in-process SimDevice and reads the answers back.
#pragma once

#include "sim/chip/AppletImage.h"
#include "sim/chip/SimDevice.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace simtest {

// Mailbox word addresses for an applet loaded at the usual place.
constexpr std::uint32_t kMailbox = sim::kAppletLoadAddress + sim::kMailboxOffset;
constexpr std::uint32_t kCommand = kMailbox, kStatus = kMailbox + 4;
constexpr std::uint32_t kArg0 = kMailbox + 8, kArg1 = kMailbox + 12, kArg2 = kMailbox + 16, kArg3 = kMailbox + 20;

inline sim::SimConfig Config(const char* chip)
{
    sim::SimConfig config;
    config.chip = sim::FindChip(chip);
    return config;
}

inline std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class MonitorHost {
public:
    explicit MonitorHost(sim::SimDevice& device) : m_device(device) {}

    std::string Send(const std::string& request)
    {
        m_device.monitor().Feed(request);
        const std::vector<std::uint8_t> out = m_device.monitor().TakeOutput();
        return {out.begin(), out.end()};
    }
    void Normal() { Send("N#"); }
    void WriteWord(std::uint32_t address, std::uint32_t value) { Send("W" + Hex(address) + "," + Hex(value) + "#"); }
    std::uint32_t ReadWord(std::uint32_t address)
    {
        const std::string reply = Send("w" + Hex(address) + ",#");
        std::uint32_t value = 0;
        for (std::size_t i = reply.size(); i-- > 0;)
            value = value << 8 | std::uint8_t(reply[i]);
        return reply.size() == 4 ? value : 0xDEADBEEF;
    }
    void WriteBlock(std::uint32_t address, std::span<const std::uint8_t> data)
    {
        Send("S" + Hex(address) + "," + Hex(std::uint32_t(data.size())) + "#");
        Send(std::string(data.begin(), data.end()));
    }
    void Go(std::uint32_t address) { Send("G" + Hex(address) + "#"); }

    // Loads an applet at the usual address and runs its initialise command.
    std::uint32_t LoadApplet(const std::vector<std::uint8_t>& image)
    {
        WriteBlock(sim::kAppletLoadAddress, image);
        WriteWord(kArg0, 0);
        WriteWord(kArg2, 0);
        WriteWord(kCommand, 0);
        return Run();
    }
    // Runs the command in the mailbox; returns the status word.
    std::uint32_t Run()
    {
        Go(sim::kAppletLoadAddress);
        return ReadWord(kStatus);
    }
    std::uint32_t Command(std::uint32_t command, std::uint32_t arg0)
    {
        WriteWord(kCommand, command);
        WriteWord(kArg0, arg0);
        return Run();
    }

private:
    sim::SimDevice& m_device;
};

}  // namespace simtest
