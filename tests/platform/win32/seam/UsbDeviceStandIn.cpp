// The USB update device's stand-in for the Wine tests: the server end of a
// named pipe whose name is the device path the test lists (Wine has no USB
// printer). It takes what the updater writes, at a printer's pace when asked,
// and writes it to a file once the updater lets go after sending.
//   win_usb_device_standin.exe PIPE OUTPUT [--pace-ms N]
// Prints "ready" when the updater may open the device.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr DWORD kPipeBuffer = 64;  // one chunk: the updater waits on the device, not on a buffer

bool WriteAll(const wchar_t* path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = bytes.empty() || WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 && !(argc == 5 && std::wcscmp(argv[3], L"--pace-ms") == 0)) {
        std::fprintf(stderr, "usage: win_usb_device_standin PIPE OUTPUT [--pace-ms N]\n");
        return 64;
    }
    const DWORD pace = argc == 5 ? DWORD(std::wcstoul(argv[4], nullptr, 10)) : 0;
    const HANDLE pipe = CreateNamedPipeW(argv[1], PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                         1, kPipeBuffer, kPipeBuffer, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create the pipe: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // A program that only looks (opens and lets go) leaves the device as it
    // was: it serves again until one sends something.
    std::string received;
    while (received.empty()) {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            return 1;
        char chunk[64];
        DWORD got = 0;
        while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr)) {
            received.append(chunk, got);
            if (pace > 0)
                Sleep(pace);
        }
        DisconnectNamedPipe(pipe);
    }
    CloseHandle(pipe);
    return WriteAll(argv[2], received) ? 0 : 1;
}
