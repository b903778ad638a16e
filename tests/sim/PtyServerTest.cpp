// The simulator behind a pseudo-terminal, driven as a host drives a serial
// port: open the slave, talk, close, reopen, and see the unplug as a hang-up.
#include "sim/transport/PtyServer.h"
#include "MonitorHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr int kWaitMs = 5000;  // bounds every wait; a working server answers at once

class Port {
public:
    explicit Port(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Port()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    void Send(const std::string& text) { ASSERT_EQ(::write(m_fd, text.data(), text.size()), ssize_t(text.size())); }
    // Up to count bytes; fewer if the wait runs out or the line hangs up.
    std::string Receive(std::size_t count)
    {
        std::string got;
        while (got.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0 || (p.revents & POLLIN) == 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, std::size_t(n));
        }
        return got;
    }
    // True when the line hangs up within the bounded wait.
    bool HangsUp()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            return false;
        char byte;
        return (p.revents & POLLHUP) != 0 || (::read(m_fd, &byte, 1) < 0 && errno == EIO);
    }

private:
    int m_fd;
};

const std::string kCidr("\xE0\x09\xAB\x28", 4);

struct PtyRig {
    explicit PtyRig(sim::SimConfig config, bool timing = false) : device(config), server(device.monitor(), timing)
    {
        server.Start();
    }
    sim::SimDevice device;
    sim::PtyServer server;
};

TEST(PtyServer, AnswersOnTheSlave)
{
    PtyRig rig(simtest::Config("sam4s4"));
    ASSERT_EQ(rig.server.SlavePath().rfind("/dev/pts/", 0), 0u) << rig.server.SlavePath();
    Port port(rig.server.SlavePath());
    ASSERT_TRUE(port.IsOpen());
    port.Send("N#");
    EXPECT_EQ(port.Receive(2), "\n\r");
    port.Send("w400E0740,#");
    EXPECT_EQ(port.Receive(4), kCidr);
}

TEST(PtyServer, BinaryDataPassesUntranslated)
{
    PtyRig rig(simtest::Config("sam4s4"));
    Port port(rig.server.SlavePath());
    port.Send("N#");
    port.Receive(2);
    const std::string data("\r\n\x03\x11\x13\x7F\x00\xFF\x04", 9);
    port.Send("S20001000,9#");
    port.Send(data);
    port.Send("R20001000,9#");
    EXPECT_EQ(port.Receive(9), data);
}

// With the timing model on, answers come as late as the real device's would
// (about 1 ms per command, 1 us per byte here), and are the same.
TEST(PtyServer, TimingModelDelaysButKeepsAnswers)
{
    PtyRig rig(simtest::Config("sam4s4"), true);
    Port port(rig.server.SlavePath());
    const std::string data(3000, '\x5A');
    port.Send("N#S20001000,BB8#");
    port.Send(data);
    port.Send("R20001000,BB8#w400E0740,#");
    EXPECT_EQ(port.Receive(2 + data.size() + 4), "\n\r" + data + kCidr);
}

TEST(PtyServer, HostMayCloseAndReopen)
{
    PtyRig rig(simtest::Config("sam4s4"));
    {
        Port first(rig.server.SlavePath());
        first.Send("N#");
        EXPECT_EQ(first.Receive(2), "\n\r");
    }
    ::usleep(50'000);  // let the server see the closed slave (EIO) for a while
    Port second(rig.server.SlavePath());
    ASSERT_TRUE(second.IsOpen());
    second.Send("w400E0740,#");
    EXPECT_EQ(second.Receive(4), kCidr) << "still in normal mode, still serving";
}

TEST(PtyServer, UnplugHangsUpTheHost)
{
    PtyRig rig(simtest::Config("sam4s4"));
    Port port(rig.server.SlavePath());
    port.Send("N#");
    ASSERT_EQ(port.Receive(2), "\n\r");
    rig.server.Unplug();
    EXPECT_TRUE(rig.server.Unplugged());
    EXPECT_TRUE(port.HangsUp());
}

TEST(PtyServer, UnplugFaultHangsUpAtTheCommand)
{
    sim::SimConfig config = simtest::Config("sam4s4");
    config.monitorFaults.unplugAfter = 1;
    PtyRig rig(config);
    Port port(rig.server.SlavePath());
    port.Send("N#");
    ASSERT_EQ(port.Receive(2), "\n\r");
    port.Send("w400E0740,#");
    EXPECT_TRUE(port.HangsUp());
    EXPECT_TRUE(rig.server.Unplugged());
}

TEST(PtyServer, StopsWhileNobodyListens)
{
    PtyRig rig(simtest::Config("sam4s4"));
    rig.server.Stop();  // must return although no host ever opened the slave
    SUCCEED();
}

}  // namespace
