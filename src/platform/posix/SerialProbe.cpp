// Whether a serial port can be had, on POSIX: open it as our server does
// (read-write, then the exclusive advisory lock) and let it go at once.
#include "platform/SerialProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

DeviceState ProbeSerialPort(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case EACCES:
        case EPERM: return DeviceState::NoAccess;
        case EBUSY: return DeviceState::Busy;  // TIOCEXCL on a port another program holds
        case ENOENT:
        case ENODEV:
        case ENXIO: return DeviceState::Missing;
        default: return DeviceState::Other;
        }
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int lockError = errno;
    ::close(fd);
    if (!locked)
        return lockError == EWOULDBLOCK ? DeviceState::Busy : DeviceState::Other;
    return DeviceState::Usable;
}
