// The console text writer on Windows: a console is given UTF-16 through
// WriteConsoleW, so Chinese paths and system texts show as they are whatever
// the console's code page; redirected output gets the UTF-8 bytes unchanged.
#include "platform/ConsoleText.h"

#include "Utf16.h"

#include <windows.h>

namespace {

void WriteBytes(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

void WriteConsoleText(HANDLE console, std::string_view utf8)
{
    const std::wstring wide = Widen(utf8);
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(console, left.data(), DWORD(left.size()), &written, nullptr) || written == 0)
            return;
        left.remove_prefix(written);
    }
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view utf8)
{
    std::fflush(stream);
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // The progress bar and the station's lines erase and move up with
        // terminal sequences, which a console takes once it is asked to.
        if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 && utf8.find('\x1b') != std::string_view::npos)
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        WriteConsoleText(handle, utf8);
    } else
        WriteBytes(handle, utf8);
}
