/*
 * Gives the loader a firmware image from a regular file: Open checks the file and records its
 * length, then ReadAll takes the whole image into a new block or ReadAt fills a caller's buffer
 * from any offset. Every method returns an errno value, 0 meaning success. The descriptor stays
 * open until the next Open or the destructor, and ReadAll and ReadAt both rely on the length Open
 * recorded.
 */
#include "platform/FirmwareFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest length a uint32_t holds; m_length, offsets and counts here are all 32 bits.
constexpr std::uint64_t kMaxLength = 0xFFFFFFFFull;

}  // namespace

FirmwareFile::~FirmwareFile()
{
    if (m_file >= 0)
        ::close(int(m_file));
}

int FirmwareFile::Open(const std::string& path)
{
    if (m_file >= 0)
        ::close(int(m_file));
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; the S_ISREG check below then
    // refuses such a file.
    m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_file < 0)
        return errno;
    struct stat info {};
    if (::fstat(int(m_file), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    // A length cut to 32 bits would load a truncated image.
    if (std::uint64_t(info.st_size) > kMaxLength)
        return EFBIG;
    m_length = std::uint32_t(info.st_size);
    return 0;
}

int FirmwareFile::ReadAll(std::unique_ptr<std::uint8_t[]>* block)
{
    // With nothrow, an image too large for memory returns ENOMEM instead of throwing.
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[m_length]);
    if (data == nullptr)
        return ENOMEM;
    std::uint32_t done = 0;
    while (done < m_length) {
        ssize_t n = ::read(int(m_file), data.get() + done, m_length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 before m_length bytes means the file ended early, which is reported as EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += std::uint32_t(n);
    }
    *block = std::move(data);
    return 0;
}

// pread leaves the file's position where it was: ReadAll still starts at the
// beginning.
int FirmwareFile::ReadAt(std::uint32_t offset, std::uint8_t* into, std::uint32_t length) const
{
    std::uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(int(m_file), into + done, length - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += std::uint32_t(n);
    }
    return 0;
}
