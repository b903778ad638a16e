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
//   win_installer_probe press PREFIX LABEL SECONDS
//                                            waits for a window whose title starts with
//                                            PREFIX (the installer's) to offer an enabled
//                                            button LABEL ("下一步(&N) >"), and presses it
//   win_installer_probe buttons PREFIX       the buttons such windows show, and whether
//                                            they can be pressed (for failure reports)
//   win_installer_probe box SECONDS          waits for a message box and prints its text
//   win_installer_probe box-press ID SECONDS waits for a message box, presses its button ID
//                                            and waits until the box has gone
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

bool IsButton(HWND window)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wcscmp(name, L"Button") == 0;
}

bool TitleStartsWith(HWND window, const std::wstring& prefix)
{
    return IsWindowVisible(window) && TextOf(window).rfind(prefix, 0) == 0;
}

// The enabled, visible button labelled so of a top-level window titled PREFIX...
HWND ButtonOf(const std::wstring& prefix, const std::wstring& label)
{
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, nullptr)) != nullptr) {
        if (!TitleStartsWith(window, prefix))
            continue;
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
            if (IsWindowVisible(child) && IsWindowEnabled(child) && TextOf(child) == label)
                return child;
    }
    return nullptr;
}

// A message box: the system's dialog class with the box's text control.
HWND MessageBoxWindow()
{
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", nullptr)) != nullptr)
        if (IsWindowVisible(window) && GetDlgItem(window, 0xFFFF) != nullptr)
            return window;
    return nullptr;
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
    if (command == L"press" && argc == 5) {
        HWND button = WaitForWindow([&] { return ButtonOf(argv[2], argv[3]); }, Milliseconds(argv[4]));
        if (button == nullptr)
            return 1;
        Click(button);
        // Handled (the page changed) before the next press may come.
        return WaitUntil([&] { return ButtonOf(argv[2], argv[3]) != button; }, Milliseconds(argv[4])) ? 0 : 1;
    }
    if (command == L"buttons" && argc == 3) {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, nullptr, nullptr)) != nullptr) {
            if (!TitleStartsWith(window, argv[2]))
                continue;
            std::wstring line = TextOf(window) + L":";
            for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
                if (IsWindowVisible(child) && IsButton(child))
                    line += L" [" + TextOf(child) + (IsWindowEnabled(child) ? L"]" : L" (disabled)]");
            Print(line);
        }
        return 0;
    }
    if (command == L"box" && argc == 3) {
        HWND box = WaitForWindow(MessageBoxWindow, Milliseconds(argv[2]));
        if (box == nullptr)
            return 1;
        Print(TextOf(GetDlgItem(box, 0xFFFF)));
        return 0;
    }
    if (command == L"box-press" && argc == 4) {
        HWND box = WaitForWindow(MessageBoxWindow, Milliseconds(argv[3]));
        if (box == nullptr)
            return 1;
        Click(GetDlgItem(box, static_cast<int>(std::wcstol(argv[2], nullptr, 10))));
        // Gone before the next question may come.
        return WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, Milliseconds(argv[3])) ? 0 : 1;
    }
    return 64;
}
