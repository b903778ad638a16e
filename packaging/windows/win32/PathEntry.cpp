// The installer's helper for the PATH entry of the command line's folder:
//   path-entry add|remove user|machine FOLDER
// add puts FOLDER at the end of the user's (HKCU\Environment) or the
// machine's PATH, unless an entry names it already; remove takes out every
// entry that names it. Every other entry stays as it was, in its place, and
// the value keeps its type (REG_EXPAND_SZ for a new one), whatever its length.
// Running programs that listen (Explorer) are told the environment changed.
// Exit codes: 0 done (or nothing to do), 1 the value could not be read or
// written, 64 wrong command line.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kMachineKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr wchar_t kUserKey[] = L"Environment";

// An entry names the folder when it equals it, ignoring letter case and a
// trailing backslash.
bool Names(std::wstring entry, std::wstring folder)
{
    for (std::wstring* s : {&entry, &folder})
        while (s->size() > 1 && s->back() == L'\\')
            s->pop_back();
    return CompareStringOrdinal(entry.c_str(), static_cast<int>(entry.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> Split(const std::wstring& value)
{
    std::vector<std::wstring> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find(L';', start);
        entries.push_back(value.substr(start, end - start));
        if (end == std::wstring::npos)
            return entries;
        start = end + 1;
    }
}

// The value with the entry added or removed; the same value when there is
// nothing to do.
std::wstring Changed(const std::wstring& value, const std::wstring& folder, bool add)
{
    std::vector<std::wstring> entries = value.empty() ? std::vector<std::wstring>() : Split(value);
    bool present = false;
    for (const std::wstring& entry : entries)
        present = present || Names(entry, folder);
    if (add) {
        if (present)
            return value;
        return value.empty() ? folder : value + (value.back() == L';' ? L"" : L";") + folder;
    }
    if (!present)
        return value;
    std::wstring kept;
    bool first = true;
    for (const std::wstring& entry : entries) {
        if (Names(entry, folder))
            continue;
        kept += (first ? L"" : L";") + entry;
        first = false;
    }
    return kept;
}

int Run(bool add, HKEY root, const wchar_t* subKey, const std::wstring& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 1;
    DWORD type = REG_EXPAND_SZ;
    DWORD bytes = 0;
    std::wstring value;
    LSTATUS status = RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &bytes);
    if (status == ERROR_SUCCESS) {
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            RegCloseKey(key);
            return 1;  // not a list of folders: leave it alone
        }
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        status = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            return 1;
        }
        value.assign(buffer.data());  // up to the terminator, which the data may or may not hold
    } else if (status != ERROR_FILE_NOT_FOUND) {
        RegCloseKey(key);
        return 1;
    } else {
        type = REG_EXPAND_SZ;
    }

    const std::wstring changed = Changed(value, folder, add);
    if (changed == value) {
        RegCloseKey(key);
        return 0;
    }
    if (changed.empty())
        status = RegDeleteValueW(key, L"Path");
    else
        status = RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(changed.c_str()),
                                static_cast<DWORD>((changed.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return 1;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool add = argc == 4 && std::wcscmp(argv[1], L"add") == 0;
    const bool remove = argc == 4 && std::wcscmp(argv[1], L"remove") == 0;
    const bool user = argc == 4 && std::wcscmp(argv[2], L"user") == 0;
    const bool machine = argc == 4 && std::wcscmp(argv[2], L"machine") == 0;
    if (!(add || remove) || !(user || machine) || argv[3][0] == L'\0' || std::wcschr(argv[3], L';') != nullptr)
        return 64;
    return user ? Run(add, HKEY_CURRENT_USER, kUserKey, argv[3]) : Run(add, HKEY_LOCAL_MACHINE, kMachineKey, argv[3]);
}
