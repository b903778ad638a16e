// Appending a whole line on Windows: FILE_APPEND_DATA puts each write at the
// end, and a lock on the file keeps other processes' lines out of ours.
#include "platform/AppendWhole.h"

#include <windows.h>

#include <string>

int AppendWhole(const std::string& path, const std::string& text)
{
    const int wide = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring name(std::size_t(wide > 0 ? wide : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, name.data(), wide);
    const HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return int(GetLastError());
    OVERLAPPED whole{};
    int error = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : int(GetLastError());
    DWORD wrote = 0;
    if (error == 0 && (!WriteFile(file, text.data(), DWORD(text.size()), &wrote, nullptr) || wrote != text.size()))
        error = int(GetLastError());
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    return error;
}
