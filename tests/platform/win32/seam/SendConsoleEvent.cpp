// Sends a console control event to a running program the way the console
// host does, for the Wine tests: a thread started in that program at the
// system's control routine. Closing a console window this way needs no window.
//   win_send_console_event.exe PROGRAM.exe close|break
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

namespace {

DWORD FindProcess(const wchar_t* image)
{
    DWORD found = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, image) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 64;
    const DWORD event = std::wcscmp(argv[2], L"close") == 0 ? CTRL_CLOSE_EVENT : CTRL_BREAK_EVENT;
    const DWORD pid = FindProcess(argv[1]);
    // The routine lies at the same address in every process of the session.
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    const HANDLE process = pid != 0 ? OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid) : nullptr;
    if (process == nullptr || routine == nullptr) {
        std::fprintf(stderr, "no %ls running\n", argv[1]);
        return 1;
    }
    const HANDLE thread = CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void*>(ULONG_PTR(event)), 0,
                                             nullptr);
    if (thread == nullptr)
        return 1;
    CloseHandle(thread);
    CloseHandle(process);
    return 0;
}
