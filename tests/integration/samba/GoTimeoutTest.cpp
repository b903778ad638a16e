// The time an applet run may take before the host gives up (the go
// time-out) against the longest run the route asks for: a whole buffer
// written by our flash applet over old firmware, on each chip of the route's
// table, at the flash timings the simulator models (10 ms page erase, 1.5 ms
// page write). Half the time-out is the most a run may take: real parts are
// slower than typical.
#include "ChipIdTable.h"
#include "MonitorSession.h"
#include "SimDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr std::uint32_t kAppletAddress = 0x20000800, kMailbox = kAppletAddress + 0x40;
constexpr std::uint32_t kCommandInit = 0, kCommandUnlock = 5, kCommandWrite = 2;

class Monitor {
public:
    explicit Monitor(sim::SimDevice& device) : m_device(device) { Send("N#"); }
    std::string Send(const std::string& request)
    {
        m_device.monitor().Feed(request);
        const std::vector<std::uint8_t> out = m_device.monitor().TakeOutput();
        return {out.begin(), out.end()};
    }
    void Write(std::uint32_t address, std::uint32_t value) { Send("W" + Hex(address) + "," + Hex(value) + "#"); }
    std::uint32_t Read(std::uint32_t address)
    {
        const std::string reply = Send("w" + Hex(address) + ",#");
        std::uint32_t value = 0;
        for (std::size_t i = reply.size(); i-- > 0;)
            value = value << 8 | std::uint8_t(reply[i]);
        return reply.size() == 4 ? value : 0xDEADBEEF;
    }
    void Block(std::uint32_t address, const std::string& bytes)
    {
        Send("S" + Hex(address) + "," + Hex(std::uint32_t(bytes.size())) + "#");
        Send(bytes);
    }
    // One mailbox command; its status.
    std::uint32_t Run(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0)
    {
        Write(kMailbox, command);
        Write(kMailbox + 8, arg0);
        Write(kMailbox + 12, arg1);
        Write(kMailbox + 16, arg2);
        Send("G" + Hex(kAppletAddress) + "#");
        return Read(kMailbox + 4);
    }

private:
    static std::string Hex(std::uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%X", value);
        return text;
    }
    sim::SimDevice& m_device;
};

class GoTimeout : public testing::TestWithParam<ChipIdEntry> {};

TEST_P(GoTimeout, CoversAWholeBufferAtTheModelledTimings)
{
    const ChipIdEntry& row = GetParam();
    sim::SimConfig config;
    config.chip = sim::FindChip(row.shortName);
    ASSERT_NE(config.chip, nullptr);
    config.oldFirmware = true;
    sim::SimDevice device(config);
    Monitor monitor(device);
    const std::string applet = ReadFile(std::string(VERDANE_APPLET_DIR) + "/" + row.applets.flash);
    ASSERT_FALSE(applet.empty());
    monitor.Block(kAppletAddress, applet);
    ASSERT_EQ(monitor.Run(kCommandInit, 0), 0u);
    const std::uint32_t buffer = monitor.Read(kMailbox + 12), size = monitor.Read(kMailbox + 16);
    for (std::uint32_t region = 0; region * row.lockRegionBytes < size; ++region)
        ASSERT_EQ(monitor.Run(kCommandUnlock, region), 0u);
    monitor.Block(buffer, std::string(size, '\x5A'));

    const sim::Micros start = device.chip().Now();
    ASSERT_EQ(monitor.Run(kCommandWrite, buffer, size, 0), 0u);
    const sim::Micros run = device.chip().Now() - start;
    std::printf("%s: %u-byte buffer written in %.2f s of device time\n", row.shortName, size,
                double(run.count()) / 1e6);
    EXPECT_LE(run * 2, MonitorTimeouts{}.go);
}

INSTANTIATE_TEST_SUITE_P(Chips, GoTimeout, testing::ValuesIn(ChipIdTable),
                         [](const auto& p) { return std::string(p.param.shortName); });

}  // namespace
