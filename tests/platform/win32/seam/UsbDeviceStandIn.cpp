// The USB update device's stand-in for the Wine tests: the server end of a
// named pipe whose name is the device path the test lists (Wine has no USB
// printer). It takes what the updater writes, at a printer's pace when asked,
// and writes it to a file once the updater lets go after sending.
//   win_usb_device_standin.exe PIPE OUTPUT [--pace-ms N] [--stay]
// Prints "ready" when the updater may open the device, and "received N" after
// each session that sent N > 0 bytes. Without --stay it ends after the first
// such session; with --stay it stays attached, as a printer that does not
// restart after its update, until it is ended: a later session that sends
// something is written to OUTPUT.2, OUTPUT.3, ... so that nothing is lost.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr DWORD kPipeBuffer = 64;  // one chunk: the updater waits on the device, not on a buffer
constexpr DWORD kInstances = 2;    // the session's and the one waiting for the next

bool WriteAll(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = bytes.empty() || WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

HANDLE NewInstance(const wchar_t* name)
{
    return CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, kInstances,
                            kPipeBuffer, kPipeBuffer, 0, nullptr);
}

// One session, from the updater's open to its close, on the instance that
// waits for it: `received` is what it sent, or nothing for a program that only
// looked. A new instance waits for the next session as soon as this one has
// begun, so that the device can be opened again the moment the updater lets
// go, as a device can; false when the pipe failed.
bool Serve(const wchar_t* name, HANDLE& waiting, DWORD pace, std::string& received)
{
    received.clear();
    if (!ConnectNamedPipe(waiting, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_DATA)  // opened and closed again before we looked: a look
            return DisconnectNamedPipe(waiting) != FALSE;
        if (error != ERROR_PIPE_CONNECTED)
            return false;
    }
    const HANDLE session = waiting;
    waiting = NewInstance(name);
    if (waiting == INVALID_HANDLE_VALUE)
        return false;
    char chunk[64];
    DWORD got = 0;
    while (ReadFile(session, chunk, sizeof chunk, &got, nullptr)) {
        received.append(chunk, got);
        if (pace > 0)
            Sleep(pace);
    }
    DisconnectNamedPipe(session);
    CloseHandle(session);
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: win_usb_device_standin PIPE OUTPUT [--pace-ms N] [--stay]\n");
    return 64;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return Usage();
    DWORD pace = 0;
    bool stay = false;
    for (int i = 3; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--pace-ms") == 0 && i + 1 < argc)
            pace = DWORD(std::wcstoul(argv[++i], nullptr, 10));
        else if (std::wcscmp(argv[i], L"--stay") == 0)
            stay = true;
        else
            return Usage();
    }
    HANDLE waiting = NewInstance(argv[1]);
    if (waiting == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create the pipe: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // A program that only looks (opens and lets go) leaves the device as it
    // was: it serves again until one sends something.
    std::string received;
    for (int sessions = 0;;) {
        if (!Serve(argv[1], waiting, pace, received))
            return 1;
        if (received.empty())
            continue;
        ++sessions;
        std::wstring output = argv[2];
        if (sessions > 1)
            output += L"." + std::to_wstring(sessions);
        if (!WriteAll(output, received))
            return 1;
        std::printf("received %zu\n", received.size());
        std::fflush(stdout);
        if (!stay)
            break;
    }
    CloseHandle(waiting);
    return 0;
}
