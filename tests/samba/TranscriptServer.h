// A fake ROM monitor with an applet behind it that notes every call as the
// monitor command it becomes ("W20000840,5", "w20000844", "G20000800",
// "S20001000,800", "R400000,10000"), for tests that hold the route to the
// exact commands it sends. One call may fail, and after one a stop may be
// requested.
#pragma once

#include "samba/AppletMailbox.h"
#include "TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class TranscriptServer : public FakeSambaServer {
public:
    static constexpr std::int32_t kError = 3;
    static constexpr std::size_t kNever = SIZE_MAX;
    static constexpr std::uint32_t kBuffer = 0x20001000;
    static constexpr std::uint32_t kCrc = 0x1234ABCD;

    std::vector<std::string> calls;
    std::size_t failCall = kNever;       // that call (0 first) fails with kError
    std::size_t stopAfterCall = kNever;  // after that call, onStop runs
    std::function<void()> onStop;
    std::uint32_t status = 0;            // every run's status

    void SbReadWord(std::int32_t h, std::int32_t* value, std::int32_t address, std::int32_t* error) override
    {
        FakeSambaServer::SbReadWord(h, value, address, error);
        Note("w" + Hex(std::uint32_t(address)), error);
    }
    void SbWriteWord(std::int32_t h, std::int32_t value, std::int32_t address, std::int32_t* error) override
    {
        FakeSambaServer::SbWriteWord(h, value, address, error);
        Note("W" + Hex(std::uint32_t(address)) + "," + Hex(std::uint32_t(value)), error);
    }
    void SbWriteBlock(std::int32_t, std::int32_t address, const std::uint8_t*, std::int32_t length,
                      std::int32_t* error) override
    {
        Note("S" + Hex(std::uint32_t(address)) + "," + Hex(std::uint32_t(length)), error);
    }
    void SbReadBlock(std::int32_t h, std::int32_t address, std::uint8_t* data, std::int32_t length,
                     std::int32_t* error) override
    {
        if (data != nullptr)
            FakeSambaServer::SbReadBlock(h, address, data, length, error);
        Note("R" + Hex(std::uint32_t(address)) + "," + Hex(std::uint32_t(length)), error);
    }
    // Answers as our flash applet would on a SAM4S4: 256 KB of flash in 8 KB
    // regions, a 56 KB buffer, every byte written, the checksum kCrc.
    void SbGo(std::int32_t, std::int32_t address, std::int32_t* error) override
    {
        const std::uint32_t command = memory[kMailboxCommand];
        if (command == kAppletInit) {
            memory[kMailboxArg0] = 256 * 1024;
            memory[kMailboxArg1] = kBuffer;
            memory[kMailboxArg2] = 56 * 1024;
            memory[kMailboxArg3] = 32 << 16 | 8 * 1024;
        } else if (command == kAppletWrite) {
            memory[kMailboxArg0] = memory[kMailboxArg1];
        } else if (command == kAppletChecksum) {
            memory[kMailboxArg0] = kCrc;
        }
        memory[kMailboxStatus] = status;
        Note("G" + Hex(std::uint32_t(address)), error);
    }

    static std::string Hex(std::uint32_t value)
    {
        char text[12];
        std::snprintf(text, sizeof text, "%X", unsigned(value));
        return text;
    }

private:
    void Note(std::string call, std::int32_t* error)
    {
        *error = calls.size() == failCall ? kError : 0;
        if (calls.size() == stopAfterCall && onStop)
            onStop();
        calls.push_back(std::move(call));
    }
};
