// The wire to the ROM monitor: bytes and time-outs behind a small interface,
// and the system's serial port behind it (one implementation per system, in
// src/platform/posix and src/platform/win32). No thread owns an open port: it
// may be opened on one thread and used and closed on another.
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

// Opens path as a raw 8N1 port with both queues flushed, exclusive to us;
// null, with error set, when that fails or another program holds the port.
// On Windows path is a port name ("COM7" or "\\.\COM7").
std::unique_ptr<ByteLink> OpenSerialPort(const std::string& path, RomMonitorError& error);
