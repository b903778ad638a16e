// The Intel HEX check of an image for the USB route.
#include "ImageCheck.h"

#include <string_view>
#include <vector>

namespace {

constexpr std::uint8_t kEndOfFileRecord = 0x01;
constexpr std::uint8_t kLastRecordType = 0x05;
// ':' and the hex pairs of a record of 255 data bytes: length, address (2),
// type, data and checksum.
constexpr std::size_t kLongestRecord = 1 + 2 * (255 + 5);

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of one record's hex pairs; nothing when a character is no hex digit.
std::optional<std::vector<std::uint8_t>> RecordBytes(std::string_view pairs)
{
    if (pairs.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const int high = HexDigit(pairs[i]), low = HexDigit(pairs[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(std::uint8_t(high << 4 | low));
    }
    return bytes;
}

// Why one line is no record; nothing when it is one (its type in *type).
std::optional<std::string> RecordProblem(std::string_view line, std::uint8_t* type)
{
    if (line.empty() || line[0] != ':')
        return "does not start with ':'";
    const std::optional<std::vector<std::uint8_t>> bytes = RecordBytes(line.substr(1));
    if (!bytes)
        return "holds a character that is no hex digit, or an odd number of them";
    if (bytes->size() < 5 || bytes->size() != std::size_t((*bytes)[0]) + 5)
        return "its length does not match its byte count";
    std::uint8_t sum = 0;
    for (std::uint8_t byte : *bytes)
        sum = std::uint8_t(sum + byte);
    if (sum != 0)
        return "its checksum is wrong";
    *type = (*bytes)[3];
    if (*type > kLastRecordType)
        return "its record type " + std::to_string(*type) + " is unknown";
    return std::nullopt;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

std::optional<std::string> IntelHexProblem(std::span<const std::uint8_t> text)
{
    IntelHexCheck check;
    check.Feed(text);
    return check.Finish();
}

bool LooksLikeIntelHex(std::span<const std::uint8_t> text)
{
    if (text.empty() || text[0] != ':')
        return false;
    std::size_t at = 1;
    while (at < text.size() && HexDigit(char(text[at])) >= 0)
        ++at;
    const std::size_t digits = at - 1;
    while (at < text.size() && IsBlank(char(text[at])))
        ++at;
    return digits >= 10 && (at == text.size() || text[at] == '\n');
}

bool IntelHexCheck::Feed(std::span<const std::uint8_t> piece)
{
    for (std::size_t i = 0; i < piece.size() && !m_problem; ++i)
        Take(char(piece[i]));
    return !m_problem;
}

std::optional<std::string> IntelHexCheck::Finish()
{
    if (!m_problem && m_begun)
        EndLine();
    if (!m_problem && !m_ended)
        return "after line " + std::to_string(m_number) + ": the file ends without an end-of-file record";
    return m_problem;
}

void IntelHexCheck::Fail(const std::string& why)
{
    m_problem = "line " + std::to_string(m_number) + ": " + why;
}

// Most lines are known bad at their first wrong character; only a record of
// hex digits waits for its line's end.
void IntelHexCheck::Take(char c)
{
    if (!m_begun) {
        m_begun = true;
        ++m_number;
    }
    if (c == '\n')
        return EndLine();
    if (IsBlank(c)) {
        ++m_blanks;
        return;
    }
    if (m_length == 0) {
        // The line's first text: nothing may follow the end-of-file record.
        if (m_ended)
            return Fail("text after the end-of-file record");
        if (m_blanks > 0 || c != ':')
            return Fail("does not start with ':'");
    } else if (m_blanks > 0 || HexDigit(c) < 0) {
        return Fail("holds a character that is no hex digit, or an odd number of them");
    }
    if (m_line.size() < kLongestRecord)
        m_line += c;
    ++m_length;
}

void IntelHexCheck::EndLine()
{
    const std::size_t length = m_length;
    m_begun = false;
    m_blanks = 0;
    m_length = 0;
    const std::string line = std::move(m_line);
    m_line.clear();
    if (length == 0)
        return;  // a blank line
    if (length % 2 == 0)
        return Fail("holds a character that is no hex digit, or an odd number of them");
    if (length > kLongestRecord)
        return Fail("its length does not match its byte count");
    std::uint8_t type = 0;
    if (const std::optional<std::string> problem = RecordProblem(line, &type))
        return Fail(*problem);
    m_ended = type == kEndOfFileRecord;
}
