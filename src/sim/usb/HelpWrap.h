// Help texts within 80 columns: a description broken between words into
// lines of at most width characters, joined by newline plus indent.
#pragma once

#include <sstream>
#include <string>

inline std::string WrapHelp(const std::string& text, std::size_t width, const std::string& indent = "")
{
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n" + indent;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}
