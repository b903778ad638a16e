// The scripted peer's thread: frames requests ('#'-terminated; S carries its
// data after the '#'), matches them against the table and acts.
#include "PtyPeer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Closes the descriptor held so far, if any, before taking the new one; with the default argument
// it just closes and leaves -1.
void UniqueFd::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

PtyPeer::PtyPeer(std::vector<Exchange> script)
{
    // The master is non-blocking, so reads in Serve never block. The slave path is set only when
    // opening, granting and unlocking all succeed, and otherwise stays empty.
    m_master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (m_master.Get() >= 0 && ::grantpt(m_master.Get()) == 0 && ::unlockpt(m_master.Get()) == 0)
        m_slavePath = ::ptsname(m_master.Get());
    Add(std::move(script));
    // The thread starts last, once the master, the slave path and the first rows are in place.
    m_thread = std::thread([this] { Serve(); });
}

PtyPeer::~PtyPeer()
{
    // Release wakes a row held in WaitToReply, whose wait also ends on m_stop. Without it, the
    // join could wait out the ten-second hold.
    m_stop = true;
    Release();
    m_thread.join();
}

void PtyPeer::Add(std::vector<Exchange> rows)
{
    std::lock_guard lock(m_mutex);
    for (Exchange& row : rows) {
        m_script.push_back(std::move(row));
        // m_answered grows in step with m_script, so a row index means the same row in both.
        m_answered.push_back(false);
    }
}

bool PtyPeer::WaitDone(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    // True once every row added so far has been served; rows added later make it wait again.
    return m_changed.wait_for(lock, bound, [this] { return m_next >= m_script.size(); });
}

bool PtyPeer::WaitReceived(std::size_t count, std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return m_received.size() >= count; });
}

void PtyPeer::Release()
{
    std::lock_guard lock(m_mutex);
    // m_released is never cleared, so one call frees the current held row and any held row after
    // it.
    m_released = true;
    m_changed.notify_all();
}

void PtyPeer::HangUp()
{
    std::unique_lock lock(m_mutex);
    // Serve closes the master on its own thread and clears the flag; this waits at most five
    // seconds for that and returns either way.
    m_hangUpAsked = true;
    m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_hangUpAsked; });
}

void PtyPeer::Send(const std::string& bytes)
{
    std::lock_guard lock(m_mutex);
    // Taken under the mutex so the write does not race Serve closing the master; the write's
    // result is ignored.
    if (m_master.Get() >= 0)
        (void)!::write(m_master.Get(), bytes.data(), bytes.size());
}

bool PtyPeer::WaitPendingAtServer(std::chrono::milliseconds bound) const
{
    // A second descriptor on the same terminal sees the same input queue.
    UniqueFd probe(::open(m_slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    pollfd pfd{probe.Get(), POLLIN, 0};
    // When the probe fails to open, the check stops before poll and the answer is false.
    return probe.Get() >= 0 && ::poll(&pfd, 1, int(bound.count())) == 1 && (pfd.revents & POLLIN);
}

std::vector<std::string> PtyPeer::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<std::string> PtyPeer::Mismatches() const
{
    std::lock_guard lock(m_mutex);
    return m_mismatches;
}

bool PtyPeer::Answered(std::size_t row) const
{
    std::lock_guard lock(m_mutex);
    return row < m_answered.size() && m_answered[row];
}

void PtyPeer::Serve()
{
    while (!m_stop) {
        {
            std::unique_lock lock(m_mutex);
            // Closing here, on the reading thread, keeps the descriptor from closing under a poll
            // or read in this loop.
            if (m_hangUpAsked) {
                m_master.Reset();
                m_hangUpAsked = false;
                m_changed.notify_all();
            }
            // When stalled, nothing is read, so the server's writes back up. The 10 ms wait, cut
            // short by any notify, keeps m_stop and hang-up requests noticed.
            if (m_master.Get() < 0 || m_stalled) {
                m_changed.wait_for(lock, std::chrono::milliseconds(10));
                continue;
            }
        }
        pollfd pfd{m_master.Get(), POLLIN, 0};
        if (::poll(&pfd, 1, 10) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(m_master.Get(), chunk, sizeof chunk);
        if (n <= 0) {
            // The server has closed its side (or never opened it): wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Bytes collect across reads, so a request split over several reads is framed only once
        // complete.
        m_pending.append(chunk, std::size_t(n));
        std::string request;
        // After a hang-up or stall row, no further request is taken; leftover bytes stay in
        // m_pending.
        while (!m_stalled && m_master.Get() >= 0 && TakeRequest(request))
            Handle(request);
    }
}

bool PtyPeer::TakeRequest(std::string& request)
{
    const std::size_t hash = m_pending.find('#');
    if (hash == std::string::npos)
        return false;
    std::size_t end = hash + 1;
    // An S request carries a hex length after its comma and that many data bytes after the '#'.
    // For "S20000800,5#hello" the '#' is at 11, end becomes 12, the length is 5, and the request
    // is taken once 17 bytes are pending. Without a comma before the '#', the length is 0.
    if (m_pending[0] == 'S') {
        const std::size_t comma = m_pending.find(',');
        const std::size_t length = comma < hash ? std::strtoul(m_pending.c_str() + comma + 1, nullptr, 16) : 0;
        // Too few data bytes yet: m_pending is left as is until more arrive.
        if (m_pending.size() < end + length)
            return false;
        end += length;
    }
    request = m_pending.substr(0, end);
    m_pending.erase(0, end);
    return true;
}

void PtyPeer::Handle(const std::string& request)
{
    std::unique_lock lock(m_mutex);
    m_received.push_back(request);
    m_changed.notify_all();  // WaitReceived may be waiting, also for a request answered late
    // On a mismatch the row does not advance, so the next request is compared against the same
    // row. The kept copy is cut to 64 characters, so a long S payload is not stored whole.
    if (m_next >= m_script.size() || m_script[m_next].request != request) {
        m_mismatches.push_back(request.substr(0, 64));
        m_changed.notify_all();
        return;
    }
    const std::size_t row = m_next;
    // A copy, because Add may grow m_script while the lock is released below.
    const Exchange exchange = m_script[row];
    // WaitToReply takes the mutex itself, and the released lock lets Release, Add and the queries
    // run during a delay or hold.
    lock.unlock();
    WaitToReply(exchange);
    lock.lock();
    if (exchange.act == Exchange::Act::HangUp)
        m_master.Reset();
    else if (exchange.act == Exchange::Act::Stall)
        m_stalled = true;
    // Every matched row counts as answered, whatever its act.
    m_answered[row] = true;
    if (exchange.act == Exchange::Act::Reply && !exchange.reply.empty())
        (void)!::write(m_master.Get(), exchange.reply.data(), exchange.reply.size());
    if (exchange.act == Exchange::Act::Reply && !exchange.trailer.empty()) {
        // The pause lets the reply arrive before the trailer is written, so the server can meet
        // them in separate reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        (void)!::write(m_master.Get(), exchange.trailer.data(), exchange.trailer.size());
    }
    ++m_next;
    m_changed.notify_all();
}

void PtyPeer::WaitToReply(const Exchange& row)
{
    std::unique_lock lock(m_mutex);
    // A held row waits for Release or stop, but at most ten seconds, and then acts anyway. An
    // unheld row waits out a positive delay unless stop comes first.
    if (row.held)
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released || m_stop.load(); });
    else if (row.delay.count() > 0)
        m_changed.wait_for(lock, row.delay, [this] { return m_stop.load(); });
}
