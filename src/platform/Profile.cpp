/*
 * Reads and writes key=value lines under [section] headers, matching section and key names without
 * regard to ASCII case. Each call reads the whole file into lines, and a file that cannot be
 * opened reads as empty. Reading takes the first matching key in any matching section, trims it,
 * strips one pair of matching quotes and cuts it to fewer than maxChars characters. Writing edits
 * the lines in memory and hands the whole text to ReplaceFileContents.
 */
#include "Profile.h"

#include "ReplaceFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <vector>

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "[name]" gives name; anything else gives nothing.
std::optional<std::string_view> SectionName(std::string_view line)
{
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

bool KeyOf(std::string_view line, std::string_view* key, std::string_view* value)
{
    // Splits at the first '=', so "k=a=b" gives key k and value a=b.
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    *key = Trim(line.substr(0, eq));
    *value = Trim(line.substr(eq + 1));
    return true;
}

std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // CRLF files read like LF ones; the file is written back with LF endings only.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Cuts s after maxChars characters without splitting a UTF-8 sequence.
std::string TruncateChars(std::string_view s, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool starts = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        // A byte not of the form 10xxxxxx starts a character. For "aé b" with maxChars 2, the
        // space at byte 3 starts the third character, so the result is "aé".
        if (starts && chars++ == maxChars)
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

std::string Unquote(std::string_view v)
{
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, std::size_t maxChars,
                                    const std::filesystem::path& file)
{
    // Like a buffer that keeps room for a terminator: maxChars 260 keeps at most 259 characters,
    // and 0 keeps none.
    std::size_t limit = maxChars == 0 ? 0 : maxChars - 1;
    bool inSection = false;
    for (const std::string& line : ReadLines(file)) {
        if (auto name = SectionName(line)) {
            inSection = SameName(*name, section);
            continue;
        }
        std::string_view k, v;
        if (inSection && KeyOf(line, &k, &v) && SameName(k, key))
            return TruncateChars(Unquote(v), limit);
    }
    return TruncateChars(fallback, limit);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::filesystem::path& file)
{
    std::vector<std::string> lines = ReadLines(file);
    const std::string entry = std::string(key) + "=" + std::string(value);

    bool inSection = false, done = false;
    std::optional<std::size_t> sectionEnd;  // where to add the key when the section lacks it
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        if (auto name = SectionName(lines[i])) {
            // Only the first occurrence of the section is edited; the scan stops at the next
            // header.
            if (inSection)
                break;
            inSection = SameName(*name, section);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        std::string_view k, v;
        if (inSection && KeyOf(lines[i], &k, &v) && SameName(k, key)) {
            lines[i] = entry;
            done = true;
        } else if (inSection && !Trim(lines[i]).empty()) {
            // The insertion point follows the section's last non-blank line: for "[A]", "x=1", "",
            // "[B]" a new key goes in at index 2, before the blank line.
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (sectionEnd) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
        } else {
            // A blank line separates a new section from earlier text.
            if (!lines.empty() && !Trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(entry);
        }
    }

    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return ReplaceFileContents(file, text);
}
