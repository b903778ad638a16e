// The applet requests on the wire: for each request the exact monitor commands
// in their order, what comes back, and how a failing call, a refusing applet
// or a stop request at each point ends it.
#include "samba/AppletMailbox.h"
#include "samba/SambaConnection.h"
#include "TestSupport.h"
#include "TranscriptServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kError = TranscriptServer::kError;

struct Mailbox {
    Mailbox()
    {
        int errorCode = 0;
        connection.CreateDispatch(factory.Make(), errorCode);
        server->onStop = [this] { stop = true; };
    }
    AppletMailbox Box() { return {connection, 7, stop}; }

    std::atomic<bool> stop{false};
    std::shared_ptr<TranscriptServer> server = std::make_shared<TranscriptServer>();
    FakeSambaFactory factory{server};
    SambaConnection connection;
};

using Call = std::function<AppletReply(AppletMailbox&)>;

struct RequestCase {
    const char* name;
    Call request;
    std::vector<std::string> calls;
    std::uint32_t result;
};

// The run every request ends in: the go, the command word (answered once the
// applet is back), the status.
const std::vector<std::string> kRun{"G20000800", "w20000840", "w20000844"};

std::vector<std::string> Then(std::vector<std::string> words, const std::vector<std::string>& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

const RequestCase kRequests[] = {
    {"Initialise", [](AppletMailbox& m) { return m.Initialise(); },
     Then({"W20000848,0", "W20000850,0", "W20000840,0"}, kRun), 0},
    {"Unlock", [](AppletMailbox& m) { return m.Unlock(3); }, Then({"W20000840,5", "W20000848,3"}, kRun), 0},
    {"Lock", [](AppletMailbox& m) { return m.Lock(12); }, Then({"W20000840,4", "W20000848,C"}, kRun), 0},
    {"Write", [](AppletMailbox& m) { return m.Write(0x20001000, 0x800, 0x1800); },
     Then(Then({"W20000840,2", "W20000848,20001000", "W2000084C,800", "W20000850,1800"}, kRun), {"w20000848"}),
     0x800},
    {"GpnvmSet", [](AppletMailbox& m) { return m.Gpnvm(true, 1); },
     Then({"W20000840,6", "W20000848,1", "W2000084C,1"}, kRun), 0},
    {"GpnvmClear", [](AppletMailbox& m) { return m.Gpnvm(false, 1); },
     Then({"W20000840,6", "W20000848,0", "W2000084C,1"}, kRun), 0},
    {"Checksum", [](AppletMailbox& m) { return m.Checksum(0, 200000); },
     Then(Then({"W20000840,10", "W20000848,0", "W2000084C,30D40"}, kRun), {"w20000848"}), TranscriptServer::kCrc},
    {"ReadFlashSize", [](AppletMailbox& m) { return m.ReadFlashSize(); }, {"w20000848"}, 0x40000},
    {"ReadBufferAddress", [](AppletMailbox& m) { return m.ReadBufferAddress(); }, {"w2000084C"}, 0x20001000},
    {"ReadBufferSize", [](AppletMailbox& m) { return m.ReadBufferSize(); }, {"w20000850"}, 0xE000},
    {"ReadLockRegionSizeDropsTheCount", [](AppletMailbox& m) { return m.ReadLockRegionSize(); }, {"w20000854"},
     0x2000},
    {"WriteBlock", [](AppletMailbox& m) { return m.WriteBlock(0x20001000, nullptr, 0x800); }, {"S20001000,800"}, 0},
    {"ReadBlock", [](AppletMailbox& m) { return m.ReadBlock(0x00400000, nullptr, 0x10000); }, {"R400000,10000"}, 0},
};

void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class Requests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(Requests, SendExactlyTheirCommandsAndBringBackTheResult)
{
    Mailbox m;
    m.server->memory = {{kMailboxArg0, 0x40000}, {kMailboxArg1, 0x20001000}, {kMailboxArg2, 0xE000},
                        {kMailboxArg3, 16 << 16 | 0x2000}};
    AppletMailbox box = m.Box();
    const AppletReply reply = GetParam().request(box);
    EXPECT_EQ(m.server->calls, GetParam().calls);
    EXPECT_TRUE(reply.Ok());
    EXPECT_EQ(reply.result, GetParam().result);
    EXPECT_FALSE(reply.whileRunning);
}

INSTANTIATE_TEST_SUITE_P(Mailbox, Requests, ::testing::ValuesIn(kRequests), NameOf());

// The write request, the longest, failing at each of its eight calls: the
// calls stop there, the server's error comes back, and only the go and the
// read that waits for the applet count as the run.
TEST(Requests, FailingCallEndsTheRequestThere)
{
    const std::vector<std::string>& all = kRequests[3].calls;
    for (std::size_t failing = 0; failing < all.size(); ++failing) {
        Mailbox m;
        m.server->failCall = failing;
        AppletMailbox box = m.Box();
        const AppletReply reply = box.Write(0x20001000, 0x800, 0x1800);
        const std::vector<std::string> sent(all.begin(), all.begin() + std::ptrdiff_t(failing) + 1);
        EXPECT_EQ(m.server->calls, sent) << failing;
        EXPECT_EQ(reply.serverError, kError) << failing;
        EXPECT_EQ(reply.status, 0u) << failing;
        EXPECT_EQ(reply.whileRunning, failing == 4 || failing == 5) << all[failing];
        EXPECT_FALSE(reply.Ok());
    }
}

// A refusing applet: its status comes back and no result is read.
TEST(Requests, AppletStatusEndsTheRequestBeforeItsResult)
{
    for (const std::uint32_t status : {1u, 2u, 0x0Fu}) {
        Mailbox m;
        m.server->status = status;
        AppletMailbox box = m.Box();
        const AppletReply reply = box.Write(0x20001000, 0x800, 0);
        EXPECT_EQ(m.server->calls.back(), "w20000844") << "no read of the bytes written";
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.serverError, 0);
        EXPECT_EQ(reply.result, 0u);
        EXPECT_FALSE(reply.whileRunning);
        EXPECT_FALSE(reply.Ok());
    }
}

// A stop requested after any call ends the request before its next command,
// except that the go is always followed by the read that waits for the
// applet: the monitor is left idle, never with an applet running.
TEST(Requests, StopEndsTheRequestBeforeItsNextCommand)
{
    const std::vector<std::string>& all = kRequests[3].calls;
    for (std::size_t last = 0; last < all.size() - 1; ++last) {
        Mailbox m;
        m.server->stopAfterCall = last;
        AppletMailbox box = m.Box();
        const AppletReply reply = box.Write(0x20001000, 0x800, 0x1800);
        const std::size_t sent = all[last] == "G20000800" ? last + 2 : last + 1;
        EXPECT_EQ(m.server->calls, std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(sent)))
            << all[last];
        EXPECT_TRUE(reply.stopped) << all[last];
        EXPECT_EQ(reply.serverError, 0);
        EXPECT_FALSE(reply.whileRunning);
        EXPECT_FALSE(reply.Ok());
    }
    Mailbox before;
    before.stop = true;
    AppletMailbox box = before.Box();
    EXPECT_TRUE(box.Initialise().stopped);
    EXPECT_TRUE(box.ReadBlock(0x00400000, nullptr, 4).stopped);
    EXPECT_TRUE(before.server->calls.empty()) << "nothing sent once a stop is due";
}

}  // namespace
