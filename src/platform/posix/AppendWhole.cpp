// Appending a whole line: O_APPEND puts each write at the end, and the lock
// keeps a write that the system splits (a full disk, a signal) from having
// another process's line in the middle; a line the disk cannot take whole is
// taken back.
#include "platform/AppendWhole.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

int AppendWhole(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = 0;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Where the text begins: a write the disk cuts short is taken back to
    // here, so the file never ends in half a record.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0)
            done += std::size_t(wrote);
        else if (wrote < 0 && errno != EINTR)
            error = errno;
    }
    if (error != 0 && end >= 0) {
        // A file that cannot be cut (a device) keeps what it took; the error tells.
        const int cut = ::ftruncate(fd, end);
        static_cast<void>(cut);
    }
    ::flock(fd, LOCK_UN);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}
