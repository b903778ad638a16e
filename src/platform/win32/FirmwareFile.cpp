// Firmware files on Windows: opened with shared reading and writing, so a file
// another program holds open for writing still loads; only files on a disk
// (not a device such as COM1 or a pipe) are taken.
#include "platform/FirmwareFile.h"

#include "LongPath.h"

#include <windows.h>

#include <new>

namespace {

constexpr ULONGLONG kMaxLength = 0xFFFFFFFFull;
constexpr DWORD kReadStep = 1u << 20;

HANDLE AsHandle(std::intptr_t file)
{
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

FirmwareFile::~FirmwareFile()
{
    if (AsHandle(m_file) != INVALID_HANDLE_VALUE)
        CloseHandle(AsHandle(m_file));
}

int FirmwareFile::Open(const std::string& path)
{
    if (AsHandle(m_file) != INVALID_HANDLE_VALUE)
        CloseHandle(AsHandle(m_file));
    const HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr);
    m_file = reinterpret_cast<std::intptr_t>(file);
    if (file == INVALID_HANDLE_VALUE)
        return int(GetLastError());
    // A device or pipe would be read from, not loaded; it may never end.
    if (GetFileType(file) != FILE_TYPE_DISK)
        return ERROR_NOT_SUPPORTED;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return int(GetLastError());
    // A length cut to 32 bits would load a truncated image.
    if (ULONGLONG(size.QuadPart) > kMaxLength)
        return ERROR_FILE_TOO_LARGE;
    m_length = std::uint32_t(size.QuadPart);
    return 0;
}

int FirmwareFile::ReadAll(std::unique_ptr<std::uint8_t[]>* block)
{
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[m_length]);
    if (data == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (const int error = ReadAt(0, data.get(), m_length); error != 0)
        return error;
    *block = std::move(data);
    return 0;
}

// Each read says where it starts: what was read before, from wherever, does
// not move it.
int FirmwareFile::ReadAt(std::uint32_t offset, std::uint8_t* into, std::uint32_t length) const
{
    std::uint32_t done = 0;
    while (done < length) {
        const ULONGLONG position = ULONGLONG(offset) + done;
        OVERLAPPED at{};
        at.Offset = DWORD(position & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(position >> 32);
        DWORD got = 0;
        const DWORD step = length - done < kReadStep ? length - done : kReadStep;
        if (!ReadFile(AsHandle(m_file), into + done, step, &got, &at))
            return int(GetLastError());
        if (got == 0)
            return ERROR_HANDLE_EOF;
        done += got;
    }
    return 0;
}
