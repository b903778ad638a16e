// Formatting for the console text writer; the writing itself is per system.
#include "ConsoleText.h"

#include <cstdarg>
#include <string>

void PrintText(std::FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        std::string text(std::size_t(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(std::size_t(length));
        WriteText(stream, text);
    }
    va_end(again);
}
