// The executable's own file through its module file name.
#include "platform/ModulePath.h"

#include <windows.h>

#include <string>

std::filesystem::path ExecutablePath()
{
    // Long paths exceed MAX_PATH; the name is cut (and the result equals the
    // buffer's size) until the buffer is large enough.
    constexpr std::size_t kLongestPath = 32768;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= kLongestPath)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path ExecutableDir()
{
    return ExecutablePath().parent_path();
}
