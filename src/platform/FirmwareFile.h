// A firmware file opened for reading: a regular file of less than 4 GiB (the
// image's length is 32-bit), read whole into one block of exactly its size.
// Opened non-blocking, so a FIFO chosen by mistake cannot hang the caller;
// others may keep the file open for writing meanwhile. Error values are the
// system's own codes: errno values on POSIX, GetLastError values on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class FirmwareFile {
public:
    FirmwareFile() = default;
    ~FirmwareFile();
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // 0, or the system error code that says why the file cannot be used: the
    // open's own error, EISDIR for a folder, EINVAL for anything not a regular
    // file, EFBIG for 4 GiB or more (on Windows the open's error,
    // ERROR_NOT_SUPPORTED for a device, ERROR_FILE_TOO_LARGE).
    int Open(const std::string& path);
    std::uint32_t Length() const { return m_length; }

    // Reads the whole file into a new block; 0 or a system error code (EIO or
    // ERROR_HANDLE_EOF when the file ended early, ENOMEM or
    // ERROR_NOT_ENOUGH_MEMORY when no block could be had).
    int ReadAll(std::unique_ptr<std::uint8_t[]>* block);
    // Reads length bytes from offset on into `into`, whatever was read
    // before; 0 or a system error code as ReadAll's (the file ended early).
    // A file too big to hold is looked at piece by piece this way.
    int ReadAt(std::uint32_t offset, std::uint8_t* into, std::uint32_t length) const;

private:
    std::intptr_t m_file = -1;  // a file descriptor, or a Windows file handle
    std::uint32_t m_length = 0;
};
