// One open port in conversation with the ROM monitor. One function per
// monitor request, named after it; every request goes through Command, which
// owns the time-outs, the reply handling and the error values. Calls on one
// session are serialised, from whichever thread they come.
#pragma once

#include "MonitorProtocol.h"
#include "platform/SerialPort.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

struct MonitorTimeouts {
    // Any request's answer, and the progress of any write to the port.
    std::chrono::milliseconds reply{2000};
    // An applet run: the next request is only answered once the applet is
    // back in the monitor, and a flash write of one buffer can take over a second.
    std::chrono::milliseconds go{10000};
    // Quiet wanted after the mode switch, so that trailing prompt characters
    // from terminal mode are taken as part of its answer.
    std::chrono::milliseconds settle{30};
    // The slowest data rate we still wait for while sending a block.
    std::uint32_t minBytesPerSecond = 50'000;
};

// Tries of the handshake on open: the first, one after finishing a block
// write cut off half-way, and one more for a reply still under way.
constexpr int kHandshakeAttempts = 3;

class MonitorSession {
public:
    MonitorSession(std::unique_ptr<ByteLink> link, MonitorTimeouts timeouts);
    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    // N: normal (binary) mode, the handshake of every open. A printer keeps
    // power when its cable is pulled, so its monitor may still hold a reply
    // nobody read, half a command or the rest of a block write's data: the
    // handshake drains, finishes what is half-sent, and tries again, a few
    // times, until the monitor answers cleanly.
    RomMonitorError Normal();
    RomMonitorError ReadWord(std::uint32_t address, std::uint32_t& value);  // w
    RomMonitorError WriteWord(std::uint32_t address, std::uint32_t value);  // W
    RomMonitorError SendBlock(std::uint32_t address, std::span<const std::uint8_t> data);  // S
    // R: length bytes of target memory into out, raw.
    RomMonitorError ReadBlock(std::uint32_t address, std::span<std::uint8_t> out);
    // G. The monitor takes no request while the code runs, so the next one
    // is answered only once it has returned: that request's wait allows for
    // the run (the go time-out), and no extra round trip is spent on it.
    RomMonitorError Go(std::uint32_t address);

    // The port's name in the protocol trace (platform/Trace.h).
    void SetTraceName(std::string name) { m_traceName = std::move(name); }
    const std::string& TraceName() const { return m_traceName; }

private:
    struct Request {
        std::string text;
        MonitorReply reply = MonitorReply::None;
        std::chrono::milliseconds bound{0};
        std::span<const std::uint8_t> payload{};  // sent after the text, as its own write
        std::span<std::uint8_t> block{};          // a block read's answer goes here
    };

    RomMonitorError Command(const Request& request, std::uint32_t* value = nullptr);
    RomMonitorError AwaitReply(MonitorReply kind, const Deadline& deadline, std::uint32_t* value);
    RomMonitorError AwaitBlock(std::span<std::uint8_t> out, const Deadline& deadline);
    std::chrono::milliseconds TransferBound(std::size_t bytes) const;
    RomMonitorError Settle(std::string& received, const Deadline& deadline);
    RomMonitorError DrainUntilQuiet();
    RomMonitorError SendFiller();
    void TraceRequest(const Request& request) const;
    RomMonitorError Trace(const Request& request, RomMonitorError result, const std::uint32_t* value = nullptr) const;
    void TraceNote(const std::string& text) const;

    std::mutex m_mutex;
    std::unique_ptr<ByteLink> m_link;
    MonitorTimeouts m_timeouts;
    bool m_trace = false;
    std::string m_traceName;
    // What the last reply brought, and how many bytes came before the
    // request unasked, for the trace of one that failed.
    std::string m_received;
    std::size_t m_unasked = 0;
    // Code started by G may still be running: until a request has been
    // answered, every wait also allows for the run.
    bool m_codeRunning = false;
};
