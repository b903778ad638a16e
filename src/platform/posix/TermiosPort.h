// The serial port on POSIX systems: a raw termios port driven through its
// non-blocking file descriptor, locked against a second opener.
#pragma once

#include "platform/SerialPort.h"

class TermiosPort final : public ByteLink {
public:
    // Opens path as a raw 8N1 port with both queues flushed, locked against
    // a second opener; null, with error set, when that fails or the port is busy.
    static std::unique_ptr<TermiosPort> Open(const std::string& path, RomMonitorError& error);

    ~TermiosPort() override;
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    RomMonitorError Write(std::span<const std::uint8_t> bytes, const Deadline& deadline) override;
    RomMonitorError Read(std::span<std::uint8_t> buffer, std::size_t& got, const Deadline& deadline) override;
    std::size_t DiscardInput() override;

private:
    explicit TermiosPort(int fd) : m_fd(fd) {}
    bool MakeRaw();
    RomMonitorError WaitFor(short events, const Deadline& deadline, short* revents = nullptr);

    int m_fd;
};
