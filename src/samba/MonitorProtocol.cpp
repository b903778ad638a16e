// Requests are one letter, upper-case hexadecimal arguments and '#'; replies
// in normal mode are raw bytes or the bare line end of the mode switch.
#include "MonitorProtocol.h"

#include <cstdio>

namespace {

// A negative snprintf result gives an empty string. 32 characters hold the longest request, "W"
// plus two 8-digit hex words, a comma and '#', which is 19 characters.
std::string Format(const char* format, std::uint32_t a, std::uint32_t b = 0)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, format, unsigned(a), unsigned(b));
    return std::string(text, n > 0 ? std::size_t(n) : 0);
}

// These are the only bytes a mode-switch answer may contain: prompt and line ends.
bool IsPromptByte(std::uint8_t b)
{
    return b == '>' || b == '\n' || b == '\r';
}

// The mode switch answers "\n\r"; a monitor coming from terminal mode may add
// its prompt and further line ends, before or after.
ReplyParse ParseModeAck(std::span<const std::uint8_t> bytes)
{
    bool lineEnd = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!IsPromptByte(bytes[i]))
            return {ReplyParse::State::Garbled};
        // The answer is complete only once '\n' is directly followed by '\r'. ">\n\r" completes,
        // while "\r\n>" keeps waiting, since a later '\r' may still follow.
        if (i > 0 && bytes[i - 1] == '\n' && bytes[i] == '\r')
            lineEnd = true;
    }
    return {lineEnd ? ReplyParse::State::Complete : ReplyParse::State::NeedMore};
}

ReplyParse ParseWord(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4)
        return {ReplyParse::State::NeedMore};
    // More than four bytes cannot be one word reply, so the stream is out of step.
    if (bytes.size() > 4)
        return {ReplyParse::State::Garbled};
    const std::uint32_t value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return {ReplyParse::State::Complete, value};
}

}  // namespace

ReplyParse ParseMonitorReply(MonitorReply kind, std::span<const std::uint8_t> bytes)
{
    switch (kind) {
    case MonitorReply::ModeAck:
        return ParseModeAck(bytes);
    case MonitorReply::Word:
        return ParseWord(bytes);
    case MonitorReply::None:
        break;
    }
    // A command answered with nothing makes any received byte unasked output, so only empty input
    // is complete.
    return {bytes.empty() ? ReplyParse::State::Complete : ReplyParse::State::Garbled};
}

ReplyParse ParseBlockReply(std::size_t expected, std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < expected)
        return {ReplyParse::State::NeedMore};
    // Fewer bytes keep waiting; any byte beyond the expected count garbles the reply.
    return {bytes.size() == expected ? ReplyParse::State::Complete : ReplyParse::State::Garbled};
}

std::string NormalModeRequest()
{
    return "N#";
}

std::string ReadWordRequest(std::uint32_t address)
{
    // Hex is upper-case with no leading zeros and no prefix, so 0x400E0740 becomes "w400E0740,#".
    // The comma before '#' belongs to the request.
    return Format("w%X,#", address);
}

std::string WriteWordRequest(std::uint32_t address, std::uint32_t value)
{
    return Format("W%X,%X#", address, value);
}

// The length tells the monitor how many raw payload bytes follow the '#'.
std::string SendBlockRequest(std::uint32_t address, std::uint32_t length)
{
    return Format("S%X,%X#", address, length);
}

std::string GoRequest(std::uint32_t address)
{
    return Format("G%X#", address);
}

// The reply is exactly length raw bytes, judged by ParseBlockReply.
std::string ReadBlockRequest(std::uint32_t address, std::uint32_t length)
{
    return Format("R%X,%X#", address, length);
}
