// The Intel HEX check of an image for the USB route.
#include "ImageCheck.h"

#include <string_view>
#include <vector>

namespace {

constexpr std::uint8_t kEndOfFileRecord = 0x01;
constexpr std::uint8_t kLastRecordType = 0x05;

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

std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<std::string> IntelHexProblem(std::span<const std::uint8_t> text)
{
    const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
    bool ended = false;
    std::size_t number = 0;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t newline = all.find('\n', start);
        const std::size_t stop = newline == std::string_view::npos ? all.size() : newline;
        const std::string_view line = Trimmed(all.substr(start, stop - start));
        start = stop + 1;
        ++number;
        if (line.empty())
            continue;
        if (ended)
            return "line " + std::to_string(number) + ": text after the end-of-file record";
        std::uint8_t type = 0;
        if (const std::optional<std::string> problem = RecordProblem(line, &type))
            return "line " + std::to_string(number) + ": " + *problem;
        ended = type == kEndOfFileRecord;
    }
    if (!ended)
        return "after line " + std::to_string(number) + ": the file ends without an end-of-file record";
    return std::nullopt;
}
