// The console text writer on POSIX: the bytes as they are, straight to the
// descriptor (a closed pipe only ends the output: SIGPIPE is ignored).
#include "platform/ConsoleText.h"

#include <cerrno>
#include <unistd.h>

void WriteText(std::FILE* stream, std::string_view utf8)
{
    std::fflush(stream);
    const int fd = ::fileno(stream);
    while (!utf8.empty()) {
        const ssize_t written = ::write(fd, utf8.data(), utf8.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        utf8.remove_prefix(std::size_t(written));
    }
}
