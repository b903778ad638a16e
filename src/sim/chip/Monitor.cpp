// The monitor's command parser and its commands.
#include "Monitor.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace sim {

namespace {

constexpr std::string_view kCommandLetters = "NTVwWhHoOSRG";
constexpr std::string_view kPromptText = "\n\r>";

int HexDigit(std::uint8_t byte)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

int AccessSize(char letter)
{
    switch (letter) {
    case 'w': case 'W': return 4;
    case 'h': case 'H': return 2;
    default: return 1;
    }
}

std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> LittleEndian(std::uint32_t value, int size)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < size; ++i)
        bytes.push_back(std::uint8_t(value >> (8 * i)));
    return bytes;
}

}  // namespace

void Monitor::Feed(std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t byte : bytes) {
        if (m_unplugged || m_silent)
            return;
        Take(byte);
    }
}

void Monitor::Feed(std::string_view text)
{
    Feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> Monitor::TakeOutput()
{
    return std::exchange(m_output, {});
}

Micros Monitor::TakeDelay()
{
    return std::exchange(m_delay, Micros(0));
}

void Monitor::Hold(std::vector<std::uint8_t> undelivered)
{
    undelivered.insert(undelivered.end(), m_output.begin(), m_output.end());
    m_output = std::move(undelivered);
}

void Monitor::Replug()
{
    m_chip.EnterMonitor();
    m_reenumerates = false;
    m_unplugged = false;
}

void Monitor::Take(std::uint8_t byte)
{
    switch (m_state) {
    case State::Data:
        TakeData(byte);
        break;
    case State::Arguments:
        TakeArgument(byte);
        break;
    case State::Idle:
        if (kCommandLetters.find(char(byte)) != std::string_view::npos) {
            m_command = Command{char(byte)};
            m_state = State::Arguments;
        }
        break;
    }
}

// Hex digits accumulate (older digits shift out of 32 bits), `,` starts the
// second argument, `#` ends the command; 0xFF is line noise and ignored.
void Monitor::TakeArgument(std::uint8_t byte)
{
    if (byte == 0xFF)
        return;
    if (byte == '#') {
        m_state = State::Idle;
        Complete();
        return;
    }
    if (byte == ',') {
        m_command.valid = m_command.valid && m_command.argIndex == 0;
        m_command.argIndex = 1;
        return;
    }
    const int digit = HexDigit(byte);
    if (digit < 0) {
        m_command.valid = false;
        return;
    }
    std::uint32_t& arg = m_command.args[m_command.argIndex];
    arg = arg << 4 | std::uint32_t(digit);
}

void Monitor::TakeData(std::uint8_t byte)
{
    m_bus.Write(m_dataAddress++, byte, 1, Master::Host);
    Spend(TransferTime(1));
    if (--m_dataLeft == 0) {
        m_state = State::Idle;
        if (m_terminal)
            Reply(kPromptText);
    }
}

void Monitor::Complete()
{
    ++m_commands;
    if (m_faults.unplugAfter && m_commands == *m_faults.unplugAfter + 1) {
        m_unplugged = true;
        return;
    }
    if (m_faults.silentFrom && m_commands >= *m_faults.silentFrom) {
        m_silent = true;
        return;
    }
    Spend(kCommandRoundTrip);
    if (m_command.valid)
        Execute();
    else
        Prompt();
    if (m_chip.TakeReset())
        Restart();
}

// The chip was reset (by this command, or by code it ran): the USB port goes
// away with whatever was still to be sent or received, and the monitor starts
// afresh, if the chip starts it at all.
void Monitor::Restart()
{
    m_output.clear();
    m_terminal = true;
    m_state = State::Idle;
    m_command = Command{};
    m_dataLeft = 0;
    m_unplugged = true;
    m_reenumerates = !m_chip.RunsFirmware();
}

void Monitor::Execute()
{
    const char letter = m_command.letter;
    switch (letter) {
    case 'N':
        m_terminal = false;
        Reply("\n\r");
        break;
    case 'T':
        m_terminal = true;
        Reply(kPromptText);
        break;
    case 'V':
        Reply(m_terminal ? std::string("\n\r") + kMonitorVersion + "\n\r>" : std::string(kMonitorVersion) + "\n\r");
        break;
    case 'w': case 'h': case 'o':
        ReadValue(AccessSize(letter));
        break;
    case 'W': case 'H': case 'O':
        WriteValue(AccessSize(letter));
        break;
    case 'S':
        BeginWriteMemory();
        break;
    case 'R':
        ReadMemory();
        break;
    default:
        Go();
        break;
    }
}

// In normal mode the raw little-endian bytes; in terminal mode 0x and
// upper-case hex digits, two per byte.
void Monitor::ReadValue(int size)
{
    const std::uint32_t value = m_bus.Read(m_command.args[0], size, Master::Host).value;
    if (!m_terminal) {
        Reply(LittleEndian(value, size));
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", size * 2, value);
    Reply(std::string("\n\r") + text + "\n\r>");
}

void Monitor::WriteValue(int size)
{
    m_bus.Write(m_command.args[0], m_command.args[1], size, Master::Host);
    Prompt();
}

void Monitor::ReadMemory()
{
    const std::uint32_t address = m_command.args[0];
    const std::uint32_t length = std::min(m_command.args[1], kMaxReadLength);
    std::vector<std::uint8_t> data(length);
    for (std::uint32_t i = 0; i < length; ++i)
        data[i] = std::uint8_t(m_bus.Read(address + i, 1, Master::Host).value);
    Spend(TransferTime(length));
    if (m_terminal)
        data.insert(data.end(), kPromptText.begin(), kPromptText.end());
    Reply(std::move(data));
}

void Monitor::BeginWriteMemory()
{
    m_dataAddress = m_command.args[0];
    m_dataLeft = m_command.args[1];
    if (m_dataLeft > 0)
        m_state = State::Data;
    else
        Prompt();
}

// Runs the code at the address; nothing comes back until it has returned.
// Code that faulted never returns: the chip hangs and the monitor is silent.
// Code on the core moves the clock itself as it waits for the flash
// controller; the stand-in applets only say how long they took.
void Monitor::Go()
{
    const Micros start = m_chip.Now();
    const Micros spent = m_applets.Go(m_command.args[0]);
    m_delay += spent;
    m_chip.AdvanceClockTo(start + spent);
    if (!m_applets.Fault().empty()) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", m_command.args[0]);
        const std::string why =
            std::string("the code run at ") + address + " did not return (" + m_applets.Fault() + ")";
        m_chip.NoteFault(why);
        std::fprintf(stderr, "verdane-sim: %s; the monitor is silent\n", why.c_str());
        m_silent = true;
        return;
    }
    Prompt();
}

void Monitor::Spend(Micros time)
{
    m_delay += time;
    m_chip.AdvanceClock(time);
}

void Monitor::Prompt()
{
    if (m_terminal)
        Reply(kPromptText);
    else
        Reply(std::vector<std::uint8_t>{});
}

void Monitor::Reply(std::string_view text)
{
    Reply(Bytes(text));
}

// Every answer passes here, so that a garbled device garbles all of them,
// including the empty ones: those become a few stray bytes.
void Monitor::Reply(std::vector<std::uint8_t> bytes)
{
    if (m_faults.garbageFrom && m_commands >= *m_faults.garbageFrom) {
        if (bytes.empty())
            bytes.resize(1 + m_noise % 3);
        for (std::uint8_t& byte : bytes) {
            m_noise ^= m_noise << 13;
            m_noise ^= m_noise >> 17;
            m_noise ^= m_noise << 5;
            byte = std::uint8_t(m_noise);
        }
    }
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
}

}  // namespace sim
