// What the installer's tests (scripts/test-windows-installer.sh) ask of the
// Windows side, answered in UTF-8 on stdout, one line each:
//   win_installer_probe shortcut LINK        the link's target, then its working folder
//   win_installer_probe value HKLM|HKCU KEY NAME
//                                            a registry value (64-bit view): text, or a
//                                            number in decimal; exit 1 when it is not there
//   win_installer_probe folder NAME          a known folder: documents, appdata,
//                                            local-appdata, user-programs, programs,
//                                            common-programs; exit 1 when the system
//                                            does not know it
//   win_installer_probe dialog-shown SECONDS waits for the dialog's window
//   win_installer_probe dialog-exit SECONDS  presses the dialog's 退出 and waits until
//                                            its process has ended
//   win_installer_probe in-use FILE SECONDS  waits until FILE cannot be opened for
//                                            writing: the program in it runs
// Exit code 0 when it answered (or what it waited for came), 1 when not, 64
// for a wrong command line.
#include "DialogDriver.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

namespace {

constexpr int kExit = 1030;

void Print(const std::wstring& line)
{
    const std::wstring text = line + L"\n";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

DWORD Milliseconds(const wchar_t* seconds)
{
    return static_cast<DWORD>(std::wcstoul(seconds, nullptr, 10) * 1000);
}

int Shortcut(const wchar_t* path)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    int result = 1;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path, STGM_READ))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        // The target as stored, not resolved against what is there now.
        if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH))) {
            Print(target);
            Print(folder);
            result = 0;
        }
    }
    if (file != nullptr)
        file->Release();
    if (link != nullptr)
        link->Release();
    CoUninitialize();
    return result;
}

int Value(const wchar_t* root, const wchar_t* key, const wchar_t* name)
{
    const HKEY hive = std::wcscmp(root, L"HKLM") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegGetValueW(hive, key, name, RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY | RRF_NOEXPAND, &type, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return 1;
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(hive, key, name, RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY | RRF_NOEXPAND, &type, data.data(),
                     &bytes) != ERROR_SUCCESS)
        return 1;
    if (type == REG_DWORD)
        Print(std::to_wstring(*reinterpret_cast<const DWORD*>(data.data())));
    else
        Print(data.c_str());
    return 0;
}

int KnownFolder(const wchar_t* name)
{
    const struct {
        const wchar_t* name;
        const KNOWNFOLDERID* id;
    } folders[] = {
        {L"documents", &FOLDERID_Documents},
        {L"appdata", &FOLDERID_RoamingAppData},
        {L"local-appdata", &FOLDERID_LocalAppData},
        {L"user-programs", &FOLDERID_UserProgramFiles},
        {L"programs", &FOLDERID_Programs},
        {L"common-programs", &FOLDERID_CommonPrograms},
    };
    for (const auto& f : folders) {
        if (std::wcscmp(name, f.name) != 0)
            continue;
        wchar_t* path = nullptr;
        const bool found = SUCCEEDED(SHGetKnownFolderPath(*f.id, KF_FLAG_DEFAULT, nullptr, &path));
        if (found)
            Print(path);
        CoTaskMemFree(path);
        return found ? 0 : 1;
    }
    return 64;
}

int DialogExit(DWORD ms)
{
    HWND dialog = FindDialog();
    if (dialog == nullptr)
        return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    Click(GetDlgItem(dialog, kExit));
    const bool ended = process != nullptr && WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    if (process != nullptr)
        CloseHandle(process);
    return ended ? 0 : 1;
}

bool InUse(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc >= 2 ? argv[1] : L"";
    if (command == L"shortcut" && argc == 3)
        return Shortcut(argv[2]);
    if (command == L"value" && argc == 5)
        return Value(argv[2], argv[3], argv[4]);
    if (command == L"folder" && argc == 3)
        return KnownFolder(argv[2]);
    if (command == L"dialog-shown" && argc == 3)
        return WaitForWindow([] { return FindDialog(); }, Milliseconds(argv[2])) != nullptr ? 0 : 1;
    if (command == L"dialog-exit" && argc == 3)
        return DialogExit(Milliseconds(argv[2]));
    if (command == L"in-use" && argc == 4)
        return WaitUntil([&] { return InUse(argv[2]); }, Milliseconds(argv[3])) ? 0 : 1;
    return 64;
}
