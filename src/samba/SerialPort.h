// The wire to the ROM monitor: bytes and time-outs behind a small interface,
// and the real one, a raw termios port driven through its file descriptor.
// No thread owns a SerialPort: it may be opened on one thread and used and
// closed on another.
#pragma once

#include "Deadline.h"
#include "RomMonitorError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class ByteLink {
public:
    virtual ~ByteLink() = default;

    // Writes every byte before the deadline.
    virtual RomMonitorError Write(std::span<const std::uint8_t> bytes, const Deadline& deadline) = 0;
    // Waits for at least one byte until the deadline, then takes what is
    // there, at most buffer.size(); got is the count.
    virtual RomMonitorError Read(std::span<std::uint8_t> buffer, std::size_t& got, const Deadline& deadline) = 0;
    // Throws away input that has already arrived; returns how many bytes.
    virtual std::size_t DiscardInput() = 0;
};

class SerialPort final : public ByteLink {
public:
    // Opens path as a raw 8N1 port with both queues flushed, locked against
    // a second opener; null, with error set, when that fails or the port is busy.
    static std::unique_ptr<SerialPort> Open(const std::string& path, RomMonitorError& error);

    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    RomMonitorError Write(std::span<const std::uint8_t> bytes, const Deadline& deadline) override;
    RomMonitorError Read(std::span<std::uint8_t> buffer, std::size_t& got, const Deadline& deadline) override;
    std::size_t DiscardInput() override;

private:
    explicit SerialPort(int fd) : m_fd(fd) {}
    bool MakeRaw();
    RomMonitorError WaitFor(short events, const Deadline& deadline, short* revents = nullptr);

    int m_fd;
};
