// Raw termios over a non-blocking descriptor; every wait is a poll() bounded
// by the caller's deadline, so a silent or vanished device never hangs us.
#include "TermiosPort.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

std::unique_ptr<TermiosPort> TermiosPort::Open(const std::string& path, RomMonitorError& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = kMonitorNotOpen;
        return nullptr;
    }
    std::unique_ptr<TermiosPort> port(new TermiosPort(fd));
    // Advisory, so only other copies of us and tools that lock the same way
    // keep out; two hosts talking to one monitor would garble each other.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = kMonitorNotOpen;
        return nullptr;
    }
    if (!port->MakeRaw()) {
        error = kMonitorNotOpen;  // not a terminal, so not a serial port
        return nullptr;
    }
    error = kMonitorOk;
    return port;
}

TermiosPort::~TermiosPort()
{
    ::close(m_fd);
}

// 8N1, no echo, no line editing, no flow control, no translation. The USB
// monitor ignores the speed; a UART would want 115200.
bool TermiosPort::MakeRaw()
{
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~tcflag_t(CRTSCTS | CSTOPB | PARENB);
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return false;
    ::tcflush(m_fd, TCIOFLUSH);
    return true;
}

RomMonitorError TermiosPort::WaitFor(short events, const Deadline& deadline, short* revents)
{
    for (;;) {
        pollfd pfd{m_fd, events, 0};
        const int n = ::poll(&pfd, 1, deadline.RemainingMs());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kMonitorIoError;
        if (n == 0) {
            if (deadline.Expired())
                return kMonitorTimeout;
            continue;  // less than a millisecond left: look once more
        }
        if (revents != nullptr)
            *revents = pfd.revents;
        // Data still queued before a hang-up is read first; the read then reports the end.
        if (pfd.revents & events)
            return kMonitorOk;
        return kMonitorIoError;  // POLLHUP, POLLERR or POLLNVAL alone
    }
}

RomMonitorError TermiosPort::Write(std::span<const std::uint8_t> bytes, const Deadline& deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return kMonitorIoError;
        // A descriptor that polls ready but takes nothing must not keep us here.
        if (deadline.Expired())
            return kMonitorTimeout;
        if (const RomMonitorError wait = WaitFor(POLLOUT, deadline); wait != kMonitorOk)
            return wait;
    }
    return kMonitorOk;
}

RomMonitorError TermiosPort::Read(std::span<std::uint8_t> buffer, std::size_t& got, const Deadline& deadline)
{
    got = 0;
    for (;;) {
        short revents = 0;
        if (const RomMonitorError wait = WaitFor(POLLIN, deadline, &revents); wait != kMonitorOk)
            return wait;
        // With VMIN = VTIME = 0 an empty queue reads as 0, so 0 means the end
        // only when the poll reported a hang-up.
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n > 0) {
            got = std::size_t(n);
            return kMonitorOk;
        }
        if (n == 0 && (revents & POLLHUP))
            return kMonitorIoError;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return kMonitorIoError;
        if (deadline.Expired())
            return kMonitorTimeout;  // ready by poll, yet nothing to read, until the end
    }
}

std::size_t TermiosPort::DiscardInput()
{
    // Bounded: a device that never stops talking must not hold us here. What
    // is left after 64 KiB is found by the next command as unasked bytes.
    constexpr int kMaxReads = 256;
    std::size_t total = 0;
    std::uint8_t scratch[256];
    for (int i = 0; i < kMaxReads; ++i) {
        const ssize_t n = ::read(m_fd, scratch, sizeof scratch);
        if (n <= 0)
            break;
        total += std::size_t(n);
    }
    return total;
}

std::unique_ptr<ByteLink> OpenSerialPort(const std::string& path, RomMonitorError& error)
{
    return TermiosPort::Open(path, error);
}
