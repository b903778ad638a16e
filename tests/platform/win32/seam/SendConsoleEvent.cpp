// Sends a console control event to a running program the way the console
// host does, for the Wine tests: a thread started in that program at the
// system's control routine. For a close it also does what Windows does and
// Wine does not: the program is ended as soon as its handler returns, or
// after the grace time (5 s) at the latest.
//   win_send_console_event.exe PROGRAM.exe close|break
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr DWORD kCloseGraceMs = 5000;
constexpr DWORD kExitingMs = 2000;  // a program that ends itself is gone by then
constexpr UINT kEndedByClose = 0xC000013A;  // STATUS_CONTROL_C_EXIT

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
    // The handler's thread also ends when the program ends itself, with the
    // program's exit code; a handler that returned leaves the routine's
    // result, TRUE or FALSE.
    if (event == CTRL_CLOSE_EVENT) {
        DWORD code = 0;
        const bool returned = WaitForSingleObject(thread, kCloseGraceMs) == WAIT_OBJECT_0 &&
                              GetExitCodeThread(thread, &code) && code <= 1;
        if (returned || WaitForSingleObject(process, kExitingMs) == WAIT_TIMEOUT)
            TerminateProcess(process, kEndedByClose);
    }
    CloseHandle(thread);
    CloseHandle(process);
    return 0;
}
