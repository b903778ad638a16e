// A fake ROM monitor with an applet behind it that notes every call as the
// monitor command it becomes ("W20000840,5", "w20000844", "G20000800",
// "S20001000,800", "R400000,10000"), for tests that hold the route to the
// exact commands it sends. Its flash controller answers the get commands as a
// SAM4S4's does; after a write of the reset controller every call fails, as
// the port is gone. One call may fail, and after one a stop may be requested.
#pragma once

#include "samba/AppletMailbox.h"
#include "samba/FlashControllerRequests.h"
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
    // What the applet's unique identifier command reads out.
    static constexpr std::uint32_t kUniqueId[4] = {0x44525600, 0x11111111, 0x22222222, 0x33333333};
    // The controller's answers: regions 0 and 2 locked, boot from flash.
    static constexpr std::uint32_t kLockBits = 0x5, kGpnvmBits = 0x2;

    std::vector<std::string> calls;
    std::size_t failCall = kNever;       // that call (0 first) fails with kError
    std::size_t stopAfterCall = kNever;  // after that call, onStop runs
    std::function<void()> onStop;
    std::uint32_t status = 0;            // every run's status
    bool resets = true;                  // a write of the reset controller resets the chip

    void SbReadWord(std::int32_t h, std::int32_t* value, std::int32_t address, std::int32_t* error) override
    {
        FakeSambaServer::SbReadWord(h, value, address, error);
        if (std::uint32_t(address) == kEefcFsr)
            *value = 1;  // FRDY: the get commands finish at once
        if (std::uint32_t(address) == kEefcFrr && m_results < m_frr.size())
            *value = std::int32_t(m_frr[m_results++]);
        Note("w" + Hex(std::uint32_t(address)), error);
    }
    void SbWriteWord(std::int32_t h, std::int32_t value, std::int32_t address, std::int32_t* error) override
    {
        FakeSambaServer::SbWriteWord(h, value, address, error);
        if (std::uint32_t(address) == kEefcFcr)
            StartCommand(std::uint32_t(value) & 0xFF);
        if (std::uint32_t(address) == kResetControl)
            m_reset = resets;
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
        } else if (command == kAppletUniqueId) {
            for (std::uint32_t n = 0; n < 4; ++n)
                memory[kMailboxArg0 + 4 * n] = kUniqueId[n];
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
    // Get Flash Descriptor: a SAM4S4's (one plane, 32 regions of 8 KB).
    void StartCommand(std::uint32_t command)
    {
        m_frr.clear();
        m_results = 0;
        if (command == 0x00) {
            m_frr = {0x28AB09E0, 256 * 1024, 512, 1, 256 * 1024, 32};
            m_frr.insert(m_frr.end(), 32, 8 * 1024);
        } else if (command == 0x0A) {
            m_frr = {kLockBits};
        } else if (command == 0x0D) {
            m_frr = {kGpnvmBits};
        }
    }

    void Note(std::string call, std::int32_t* error)
    {
        *error = calls.size() == failCall || (m_reset && call[0] != 'W') ? kError : 0;
        if (calls.size() == stopAfterCall && onStop)
            onStop();
        calls.push_back(std::move(call));
    }

    bool m_reset = false;              // the chip was reset: its port is gone
    std::vector<std::uint32_t> m_frr;  // the words FRR still gives
    std::size_t m_results = 0;
};
