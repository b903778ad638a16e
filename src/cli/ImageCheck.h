// What an image for the USB route must look like before verdane-cli sends
// it: a well-formed Intel HEX file (the ROM-monitor route checks its own
// images: samba/FirmwareImage.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Why the text is no valid Intel HEX file (the line number first), or nothing:
// every record ':' + hex pairs with a consistent length, known type and right
// checksum; an end-of-file record, after which only blank lines follow.
std::optional<std::string> IntelHexProblem(std::span<const std::uint8_t> text);

// Whether the text starts as Intel HEX does, whole or damaged: a first line
// of ':' and at least a record's least hex digits (ten), nothing else.
bool LooksLikeIntelHex(std::span<const std::uint8_t> text);

// The same check of a text handed over in pieces of any size, holding no more
// of a line than the longest record: a file is refused at its first bad line,
// whatever its size, without being read whole.
class IntelHexCheck {
public:
    // Takes the next piece; false once a problem is found (no more is needed).
    bool Feed(std::span<const std::uint8_t> piece);
    // After the last piece: why the text is no valid Intel HEX, or nothing.
    std::optional<std::string> Finish();

private:
    void Take(char c);
    void EndLine();
    void Fail(const std::string& why);

    std::string m_line;         // the record so far (':' and hex digits), up to the longest one
    std::size_t m_length = 0;   // its length, however long it is
    std::size_t m_blanks = 0;   // blanks after it: trailing, unless more text follows
    bool m_begun = false;       // a character of the current line was seen
    std::size_t m_number = 0;   // the lines begun
    bool m_ended = false;       // the end-of-file record was seen
    std::optional<std::string> m_problem;
};
