// The monitor conversation: requests out, replies judged by the pure parser,
// every wait bounded. Set VERDANE_TRACE_MONITOR to see each request on stderr.
#include "MonitorSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

MonitorSession::MonitorSession(std::unique_ptr<ByteLink> link, MonitorTimeouts timeouts)
    : m_link(std::move(link)), m_timeouts(timeouts), m_trace(std::getenv("VERDANE_TRACE_MONITOR") != nullptr)
{
}

RomMonitorError MonitorSession::Normal()
{
    std::lock_guard lock(m_mutex);
    // A monitor fresh from reset may have printed its prompt: that is no fault.
    m_link->DiscardInput();
    return Command({NormalModeRequest(), MonitorReply::ModeAck, m_timeouts.reply});
}

RomMonitorError MonitorSession::ReadWord(std::uint32_t address, std::uint32_t& value)
{
    std::lock_guard lock(m_mutex);
    return Command({ReadWordRequest(address), MonitorReply::Word, m_timeouts.reply}, &value);
}

RomMonitorError MonitorSession::WriteWord(std::uint32_t address, std::uint32_t value)
{
    std::lock_guard lock(m_mutex);
    return Command({WriteWordRequest(address, value), MonitorReply::None, m_timeouts.reply});
}

RomMonitorError MonitorSession::SendBlock(std::uint32_t address, std::span<const std::uint8_t> data)
{
    const auto rate = std::max<std::uint32_t>(m_timeouts.minBytesPerSecond, 1);
    const std::chrono::milliseconds transfer{std::uint64_t(data.size()) * 1000 / rate};
    std::lock_guard lock(m_mutex);
    return Command({SendBlockRequest(address, std::uint32_t(data.size())), MonitorReply::None,
                    m_timeouts.reply + transfer, data});
}

RomMonitorError MonitorSession::Go(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    if (const RomMonitorError go = Command({GoRequest(address), MonitorReply::None, m_timeouts.reply}); go != kMonitorOk)
        return go;
    std::uint32_t ignored = 0;
    return Command({ReadWordRequest(address), MonitorReply::Word, m_timeouts.go}, &ignored);
}

RomMonitorError MonitorSession::Command(const Request& request, std::uint32_t* value)
{
    // The monitor never speaks unasked in normal mode: bytes waiting now are
    // the tail of a garbled answer or noise from a confused device.
    if (m_link->DiscardInput() > 0)
        return Trace(request, kMonitorGarbled);
    const Deadline deadline(request.bound);
    RomMonitorError result = m_link->Write(Bytes(request.text), deadline);
    if (result == kMonitorOk && !request.payload.empty())
        result = m_link->Write(request.payload, deadline);
    if (result == kMonitorOk && request.reply != MonitorReply::None)
        result = AwaitReply(request.reply, deadline, value);
    return Trace(request, result);
}

RomMonitorError MonitorSession::AwaitReply(MonitorReply kind, const Deadline& deadline, std::uint32_t* value)
{
    std::string received;
    for (;;) {
        const ReplyParse parse = ParseMonitorReply(kind, Bytes(received));
        if (parse.state == ReplyParse::State::Garbled)
            return kMonitorGarbled;
        if (parse.state == ReplyParse::State::Complete) {
            if (value != nullptr)
                *value = parse.value;
            return kind == MonitorReply::ModeAck ? Settle(received, deadline) : kMonitorOk;
        }
        std::uint8_t chunk[256];
        std::size_t got = 0;
        if (const RomMonitorError read = m_link->Read(chunk, got, deadline); read != kMonitorOk)
            return read;
        received.append(reinterpret_cast<const char*>(chunk), got);
    }
}

// Takes trailing prompt characters until the line has been quiet for the
// settle time; anything else among them garbles the answer.
RomMonitorError MonitorSession::Settle(std::string& received, const Deadline& deadline)
{
    for (;;) {
        const auto quiet = std::min<std::chrono::milliseconds>(m_timeouts.settle,
                                                                std::chrono::milliseconds(deadline.RemainingMs()));
        std::uint8_t chunk[256];
        std::size_t got = 0;
        const RomMonitorError read = m_link->Read(chunk, got, Deadline(quiet));
        if (read == kMonitorTimeout)
            return kMonitorOk;
        if (read != kMonitorOk)
            return read;
        received.append(reinterpret_cast<const char*>(chunk), got);
        if (ParseMonitorReply(MonitorReply::ModeAck, Bytes(received)).state == ReplyParse::State::Garbled)
            return kMonitorGarbled;
        if (deadline.Expired())
            return kMonitorGarbled;  // a device that never stops talking is not a monitor
    }
}

RomMonitorError MonitorSession::Trace(const Request& request, RomMonitorError result) const
{
    if (m_trace)
        std::fprintf(stderr, "monitor: %s (+%zu bytes) -> %s\n", request.text.c_str(), request.payload.size(),
                     RomMonitorErrorText(result));
    return result;
}
