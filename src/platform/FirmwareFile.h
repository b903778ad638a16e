// A firmware file opened for reading: a regular file of less than 4 GiB (the
// image's length is 32-bit), read whole into one block of exactly its size.
// Opened non-blocking, so a FIFO chosen by mistake cannot hang the caller;
// others may keep the file open for writing meanwhile.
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

    // 0, or the errno value that says why the file cannot be used: the open's
    // own error, EISDIR for a folder, EINVAL for anything not a regular file,
    // EFBIG for 4 GiB or more.
    int Open(const std::string& path);
    std::uint32_t Length() const { return m_length; }

    // Reads the whole file into a new block; 0 or an errno value (EIO when the
    // file ended early, ENOMEM when no block could be had).
    int ReadAll(std::unique_ptr<std::uint8_t[]>* block);

private:
    int m_fd = -1;
    std::uint32_t m_length = 0;
};
