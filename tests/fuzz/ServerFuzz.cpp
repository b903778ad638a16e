// libFuzzer target: our whole ROM-monitor server over a pseudo-terminal. The
// input is cut into a sequence of server operations and the device's answers;
// a thread on the master side sends the next answer whenever a request
// arrives. Every call must return within its bounds, set its error to one of
// the server's values, and deliver 0 from a read that failed.
#include "samba/RomMonitorServer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Op { Scan, Open, Close, ReadWord, WriteWord, WriteBlock, Go, ReadBlock, kMaxValue = ReadBlock };

struct Call {
    Op op;
    std::uint32_t address;
    std::uint32_t value;  // the word, or the block's length
};

// Short bounds: a silent device costs a few milliseconds per call.
MonitorTimeouts FuzzTimeouts()
{
    MonitorTimeouts t;
    t.reply = std::chrono::milliseconds(5);
    t.go = std::chrono::milliseconds(5);
    t.settle = std::chrono::milliseconds(1);
    t.minBytesPerSecond = 100'000'000;
    return t;
}

// The device: answers each burst of request bytes with the next scripted answer.
class ScriptedDevice {
public:
    explicit ScriptedDevice(std::vector<std::string> answers) : m_answers(std::move(answers))
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            std::abort();
        char name[64];
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            std::abort();
        m_slave = name;
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedDevice()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_master);
    }
    const std::string& SlavePath() const { return m_slave; }

private:
    void Serve()
    {
        std::size_t next = 0;
        while (!m_stop) {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 1) <= 0)
                continue;
            char scratch[4096];
            if (::read(m_master, scratch, sizeof scratch) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (next < m_answers.size()) {
                const std::string& answer = m_answers[next++];
                (void)!::write(m_master, answer.data(), answer.size());
            }
        }
    }

    std::vector<std::string> m_answers;
    int m_master = -1;
    std::string m_slave;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool KnownError(std::int32_t error)
{
    return error >= kMonitorOk && error <= kMonitorBadArgument;
}

void Check(std::int32_t error)
{
    if (!KnownError(error))
        std::abort();
}

void Run(RomMonitorServer& server, const Call& call, std::int32_t& handle)
{
    std::int32_t error = -77, value = -77;
    std::vector<std::uint8_t> block(call.value % 512);
    switch (call.op) {
    case Op::Scan: {
        PortSlots slots;
        server.SbScanPorts(slots.list);
        return;
    }
    case Op::Open: {
        PortSlots slots;
        server.SbScanPorts(slots.list);
        server.SbOpen(slots.buffers[0], &handle);
        return;
    }
    case Op::Close:
        server.SbClose(handle);
        return;
    case Op::ReadWord:
        server.SbReadWord(handle, &value, std::int32_t(call.address), &error);
        if (error != kMonitorOk && value != 0)
            std::abort();
        break;
    case Op::WriteWord:
        server.SbWriteWord(handle, std::int32_t(call.value), std::int32_t(call.address), &error);
        break;
    case Op::WriteBlock:
        server.SbWriteBlock(handle, std::int32_t(call.address), block.data(), std::int32_t(block.size()), &error);
        break;
    case Op::Go:
        server.SbGo(handle, std::int32_t(call.address), &error);
        break;
    case Op::ReadBlock:
        server.SbReadBlock(handle, std::int32_t(call.address), block.data(), std::int32_t(block.size()), &error);
        break;
    }
    Check(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<Call> calls(input.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (Call& call : calls)
        call = {input.ConsumeEnum<Op>(), input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>()};
    std::vector<std::string> answers;
    while (input.remaining_bytes() > 0 && answers.size() < 16)
        answers.push_back(input.ConsumeRandomLengthString(600));

    ScriptedDevice device(std::move(answers));
    const std::string path = device.SlavePath();
    RomMonitorServer server(FuzzTimeouts(), [path] {
        return std::vector<SystemPort>{{path, "pts", kMonitorVendorId, kMonitorProductId}};
    });
    std::int32_t handle = 0;
    for (const Call& call : calls)
        Run(server, call, handle);
    server.SbClose(handle);
    return 0;
}
