// The serving loop: read what the host sent, let the monitor answer, write
// the answer back. A closed host end (EIO) is waited out, not an error.
#include "FdServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <system_error>

namespace sim {

namespace {

constexpr int kHostAbsentPollMs = 20;

}  // namespace

FdServer::FdServer(Monitor& monitor, int fd, bool timing)
    : m_monitor(monitor), m_fd(fd), m_timing(timing), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_wake.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        throw std::system_error(errno, std::generic_category(), "fcntl");
}

FdServer::~FdServer()
{
    Stop();
}

void FdServer::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread(&FdServer::Serve, this);
}

void FdServer::Stop()
{
    if (!m_thread.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake.Get(), &one, sizeof one);
    m_thread.join();
}

void FdServer::Serve()
{
    std::uint8_t buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            if (!ServeInput(buffer, std::size_t(n)))
                return;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            if (!WaitForHost())
                return;
        }
    }
}

// No process has the host end open (a pseudo-terminal's master then reads
// EIO and polls as hung up): check back now and then.
bool FdServer::WaitForHost()
{
    return SleepUnlessStopped(std::chrono::milliseconds(kHostAbsentPollMs));
}

bool FdServer::ServeInput(const std::uint8_t* data, std::size_t size)
{
    m_monitor.Feed(std::span(data, size));
    const Micros delay = m_monitor.TakeDelay();
    m_modelled += delay.count();
    if (m_timing && !SleepUnlessStopped(delay))
        return false;
    if (!SendAll(m_monitor.TakeOutput()))
        return false;
    if (!m_monitor.Unplugged())
        return true;
    m_unplugged = true;
    if (onUnplug)
        onUnplug();
    return false;
}

// False only when told to stop. What a host that went away did not get
// stays with the monitor, as it would in the chip's USB buffer: the next
// host finds it first.
bool FdServer::SendAll(const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    const auto holdRest = [&] {
        m_monitor.Hold({bytes.begin() + std::ptrdiff_t(sent), bytes.end()});
    };
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            holdRest();
            return true;
        }
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_wake.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            holdRest();
            return false;
        }
        if (fds[1].revents != 0) {
            holdRest();
            return false;
        }
        if ((fds[0].revents & POLLOUT) == 0 && (fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            holdRest();
            return true;
        }
    }
    return true;
}

bool FdServer::SleepUnlessStopped(Micros time)
{
    if (time.count() <= 0)
        return true;
    const timespec span{time_t(time.count() / 1'000'000), long(time.count() % 1'000'000) * 1000};
    pollfd wake{m_wake.Get(), POLLIN, 0};
    return ::ppoll(&wake, 1, &span, nullptr) == 0 || wake.revents == 0;
}

}  // namespace sim
