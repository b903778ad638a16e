// The test devices file, read on every look (TestDevices.h).
#include "TestDevices.h"

#include <windows.h>

#include <sstream>

namespace {

std::string ReadWholeFile(const wchar_t* path)
{
    // Sharing read, write and delete lets a test rewrite or replace the file while a look has it
    // open; a file that cannot be opened gives empty text, that is, no devices.
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char block[4096];
    DWORD got = 0;
    // Reads 4 KiB blocks until ReadFile fails or reports 0 bytes at the end of the file.
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0)
        text.append(block, got);
    CloseHandle(file);
    return text;
}

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The first call measures the UTF-16 length and the second fills the string; empty input
    // returns early above.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    return wide;
}

}  // namespace

std::vector<TestDevice> ReadTestDevices()
{
    std::vector<TestDevice> devices;
    wchar_t path[MAX_PATH * 4];
    // An unset variable (result 0) means no devices are attached.
    if (GetEnvironmentVariableW(L"VERDANE_TEST_DEVICES", path, DWORD(std::size(path))) == 0)
        return devices;
    std::istringstream lines(ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, name, hardwareId;
        // Fields split on whitespace and missing ones stay empty; a usb line's third field is
        // ignored, and lines of another kind or without a name are skipped.
        fields >> kind >> name >> hardwareId;
        if (kind == "port" && !name.empty())
            devices.push_back({false, Wide(name), Wide(hardwareId)});
        else if (kind == "usb" && !name.empty())
            devices.push_back({true, Wide(name), {}});
    }
    return devices;
}
