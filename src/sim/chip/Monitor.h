// The ROM monitor's command protocol over a byte stream: bytes from the host
// go in through Feed, the answers come out of TakeOutput. Garbage in any
// amount only ever produces ignored or rejected commands.
#pragma once

#include "AppletRunner.h"
#include "Bus.h"
#include "Chip.h"
#include "TimingModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

// Commands are numbered from 1 in the order their `#` arrives.
struct MonitorFaults {
    std::optional<std::uint32_t> silentFrom;   // from this command on: no answer, no effect
    std::optional<std::uint32_t> garbageFrom;  // from this command on: every answer is noise
    std::optional<std::uint32_t> unplugAfter;  // the device vanishes when the next command arrives
};

constexpr char kMonitorVersion[] = "v1.1 Dec 15 2010 19:25:04";
constexpr std::uint32_t kMaxReadLength = 1u << 20;  // longer R requests are cut to this

class Monitor {
public:
    // The monitor's reads and writes go through the chip's bus; the time each
    // command costs moves the chip's clock.
    Monitor(Bus& bus, AppletRunner& applets, const MonitorFaults& faults)
        : m_bus(bus), m_chip(bus.chip()), m_applets(applets), m_faults(faults)
    {
    }

    void Feed(std::span<const std::uint8_t> bytes);
    void Feed(std::string_view text);
    std::vector<std::uint8_t> TakeOutput();
    // Device time spent since the last call (see TimingModel.h).
    Micros TakeDelay();

    // Output the host never received (its end was gone), to be sent again
    // before anything else: it stays in the chip's USB buffer.
    void Hold(std::vector<std::uint8_t> undelivered);

    // The cable. A printer is self-powered: pulling the cable does not reset
    // the chip, so the monitor keeps its mode, half a command or the rest of a
    // block write's data, and any answer not yet taken, which the next host
    // then finds before its own.
    bool Unplugged() const { return m_unplugged; }
    void Unplug() { m_unplugged = true; }
    // Plugged in again. A printer whose chip started its firmware (a reset
    // with the boot bit set) is back in its ROM monitor: put into update mode
    // again.
    void Replug();
    // The port went away because the chip was reset into its ROM monitor,
    // which then comes back on USB by itself (as a new port); a reset into
    // the firmware leaves it gone.
    bool Reenumerates() const { return m_unplugged && m_reenumerates; }
    bool TerminalMode() const { return m_terminal; }
    std::uint32_t CommandCount() const { return m_commands; }

private:
    struct Command {
        char letter = 0;
        std::uint32_t args[2] = {0, 0};
        int argIndex = 0;
        bool valid = true;
    };
    enum class State { Idle, Arguments, Data };

    void Take(std::uint8_t byte);
    void TakeArgument(std::uint8_t byte);
    void TakeData(std::uint8_t byte);
    void Complete();
    void Execute();
    void ReadValue(int size);
    void WriteValue(int size);
    void ReadMemory();
    void BeginWriteMemory();
    void Go();
    void Reply(std::vector<std::uint8_t> bytes);
    void Reply(std::string_view text);
    void Prompt();
    void Spend(Micros time);
    void Restart();

    Bus& m_bus;
    Chip& m_chip;
    AppletRunner& m_applets;
    const MonitorFaults& m_faults;
    State m_state = State::Idle;
    Command m_command;
    std::uint32_t m_dataAddress = 0;
    std::uint32_t m_dataLeft = 0;
    bool m_terminal = true;
    bool m_silent = false;
    bool m_unplugged = false;
    bool m_reenumerates = false;
    std::uint32_t m_commands = 0;
    std::uint32_t m_noise = 0x2545F491;
    std::vector<std::uint8_t> m_output;
    Micros m_delay{0};
};

}  // namespace sim
