// The monitor conversation: requests out, replies judged by the pure parser,
// every wait bounded. Each request and its reply go into the protocol trace
// when one runs; set VERDANE_TRACE_MONITOR to see each request on stderr too.
#include "MonitorSession.h"

#include "ChipIdTable.h"

#include "platform/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The largest SRAM of the chips we know: no block write of ours is longer.
std::size_t LargestSramBytes()
{
    std::uint32_t largest = 0;
    for (const ChipIdEntry& chip : ChipIdTable)
        largest = std::max(largest, chip.sramBytes);
    return largest;
}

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
    RomMonitorError first = kMonitorOk;
    for (int attempt = 1; attempt <= kHandshakeAttempts; ++attempt) {
        // A monitor fresh from reset may have printed its prompt, and one
        // whose last host was cut off may still send that host's reply:
        // neither is an answer to us.
        RomMonitorError result = DrainUntilQuiet();
        if (result == kMonitorOk && attempt > 1)
            result = SendFiller();
        if (result == kMonitorOk)
            result = Command({NormalModeRequest(), MonitorReply::ModeAck, m_timeouts.reply});
        if (result == kMonitorOk)
            return result;
        // Silence or noise may be the old session's leftovers; anything else
        // (the port gone) no second try cures. When no try succeeds, the
        // first one's answer tells best what the device is.
        if (first == kMonitorOk)
            first = result;
        if (result != kMonitorTimeout && result != kMonitorGarbled)
            return result;
    }
    return first;
}

// Reads and throws away input until the line has been quiet for the settle
// time; a device that never stops talking is no monitor.
RomMonitorError MonitorSession::DrainUntilQuiet()
{
    std::size_t drained = m_link->DiscardInput();
    const Deadline deadline(m_timeouts.reply);
    for (;;) {
        std::uint8_t chunk[256];
        std::size_t got = 0;
        const RomMonitorError read = m_link->Read(chunk, got, Deadline(m_timeouts.settle));
        drained += read == kMonitorOk ? got : 0;
        if (read == kMonitorTimeout || read != kMonitorOk || deadline.Expired()) {
            if (drained > 0)
                TraceNote("drained " + std::to_string(drained) + " bytes left from before");
            if (read == kMonitorTimeout)
                return kMonitorOk;
            return read != kMonitorOk ? read : kMonitorGarbled;
        }
    }
}

// Bytes 0xFF, as many as the largest block write of ours can still be
// waiting for (it never exceeds the chip's SRAM): a monitor inside such a
// write takes them as the rest of its data (into SRAM, which the update
// loads afresh), any other ignores them, half a command included. The next
// command's letter then ends a half command as an invalid one.
RomMonitorError MonitorSession::SendFiller()
{
    const std::vector<std::uint8_t> filler(LargestSramBytes(), 0xFF);
    const RomMonitorError sent = m_link->Write(filler, Deadline(m_timeouts.reply + TransferBound(filler.size())));
    TraceNote("resynchronising: " + std::to_string(filler.size()) + " bytes 0xFF sent: " + RomMonitorErrorText(sent));
    if (m_trace)
        std::fprintf(stderr, "monitor: resynchronising (+%zu bytes 0xFF) -> %s\n", filler.size(),
                     RomMonitorErrorText(sent));
    return sent;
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

// The time a block of this size may take at the slowest rate we accept.
std::chrono::milliseconds MonitorSession::TransferBound(std::size_t bytes) const
{
    const auto rate = std::max<std::uint32_t>(m_timeouts.minBytesPerSecond, 1);
    return std::chrono::milliseconds{std::uint64_t(bytes) * 1000 / rate};
}

RomMonitorError MonitorSession::SendBlock(std::uint32_t address, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(m_mutex);
    return Command({SendBlockRequest(address, std::uint32_t(data.size())), MonitorReply::None,
                    m_timeouts.reply + TransferBound(data.size()), data});
}

RomMonitorError MonitorSession::ReadBlock(std::uint32_t address, std::span<std::uint8_t> out)
{
    std::lock_guard lock(m_mutex);
    Request request{ReadBlockRequest(address, std::uint32_t(out.size())), MonitorReply::None,
                    m_timeouts.reply + TransferBound(out.size())};
    request.block = out;
    return Command(request);
}

RomMonitorError MonitorSession::Go(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    const RomMonitorError go = Command({GoRequest(address), MonitorReply::None, m_timeouts.reply});
    m_codeRunning = m_codeRunning || go == kMonitorOk;
    return go;
}

RomMonitorError MonitorSession::Command(const Request& request, std::uint32_t* value)
{
    // The monitor never speaks unasked in normal mode: bytes waiting now are
    // the tail of a garbled answer or noise from a confused device.
    TraceRequest(request);
    m_received.clear();
    m_unasked = m_link->DiscardInput();
    if (m_unasked > 0)
        return Trace(request, kMonitorGarbled);
    const Deadline deadline(m_codeRunning ? request.bound + m_timeouts.go : request.bound);
    RomMonitorError result = m_link->Write(Bytes(request.text), deadline);
    if (result == kMonitorOk && !request.payload.empty())
        result = m_link->Write(request.payload, deadline);
    if (result == kMonitorOk && request.reply != MonitorReply::None)
        result = AwaitReply(request.reply, deadline, value);
    if (result == kMonitorOk && !request.block.empty())
        result = AwaitBlock(request.block, deadline);
    // An answer means the monitor is back from any code it ran.
    if (result == kMonitorOk && (request.reply != MonitorReply::None || !request.block.empty()))
        m_codeRunning = false;
    return Trace(request, result, value);
}

// Reads straight into the caller's buffer: blocks are large. Bytes beyond the
// block are found by the next command as unasked input.
RomMonitorError MonitorSession::AwaitBlock(std::span<std::uint8_t> out, const Deadline& deadline)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        std::size_t got = 0;
        if (const RomMonitorError read = m_link->Read(out.subspan(filled), got, deadline); read != kMonitorOk)
            return read;
        filled += got;
    }
    return kMonitorOk;
}

RomMonitorError MonitorSession::AwaitReply(MonitorReply kind, const Deadline& deadline, std::uint32_t* value)
{
    std::string& received = m_received;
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

void MonitorSession::TraceRequest(const Request& request) const
{
    if (!Tracing())
        return;
    TraceLine("samba", m_traceName, '>',
              request.text + (request.payload.empty() ? "" : " +" + TraceBlock(request.payload)));
}

// The reply by its kind: "ok" for a command the monitor answers with
// nothing, "word", "mode" or "block"; "error" and what came instead.
RomMonitorError MonitorSession::Trace(const Request& request, RomMonitorError result, const std::uint32_t* value) const
{
    if (m_trace)
        std::fprintf(stderr, "monitor: %s (+%zu bytes) -> %s\n", request.text.c_str(), request.payload.size(),
                     RomMonitorErrorText(result));
    if (!Tracing())
        return result;
    std::string text;
    if (result != kMonitorOk) {
        text = std::string("error ") + RomMonitorErrorText(result);
        if (m_unasked > 0)
            text += ": " + std::to_string(m_unasked) + " bytes came unasked before the request";
        else if (!m_received.empty())
            text += ": received " + TraceHex(Bytes(m_received));
    } else if (!request.block.empty()) {
        text = "block " + TraceBlock(request.block);
    } else if (request.reply == MonitorReply::Word && value != nullptr) {
        char word[24];
        std::snprintf(word, sizeof word, "word 0x%08X", unsigned(*value));
        text = word;
    } else {
        text = request.reply == MonitorReply::ModeAck ? "mode ok" : "ok";
    }
    TraceLine("samba", m_traceName, '<', text);
    return result;
}

void MonitorSession::TraceNote(const std::string& text) const
{
    TraceLine("samba", m_traceName, '#', text);
}
