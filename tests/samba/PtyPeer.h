// A scripted ROM monitor on the master side of a pseudo-terminal. Each
// request the server sends is checked against the next row of a table and
// answered as that row says: a reply, silence, or a hang-up.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Exchange {
    enum class Act {
        Reply,   // send reply (after delay, or once released)
        HangUp,  // close the master: the device is unplugged
        Stall,   // stop reading altogether: the device is wedged
    };

    Exchange(std::string request_, std::string reply_ = {}, Act act_ = Act::Reply,
             std::chrono::milliseconds delay_ = {}, bool held_ = false)
        : request(std::move(request_)), reply(std::move(reply_)), act(act_), delay(delay_), held(held_)
    {
    }

    std::string request;  // the expected request; for S, its data follows the '#'
    std::string reply;    // empty: the monitor says nothing
    Act act;
    std::chrono::milliseconds delay;
    bool held;  // reply only once Release() is called
    std::string trailer;  // sent a moment after the reply, as a write of its own
};

// Owns one descriptor; copying is deleted.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1);

private:
    int m_fd;
};

class PtyPeer {
public:
    explicit PtyPeer(std::vector<Exchange> script = {});
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }

    // Appends rows; the peer serves them in order.
    void Add(std::vector<Exchange> rows);
    // Waits (at most the bound) until every row has been served.
    bool WaitDone(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Waits (at most the bound) until count requests have arrived.
    bool WaitReceived(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5));
    void Release();
    // Unplugs now, from the test's side.
    void HangUp();
    // Stops reading, from the test's side: the server's writes back up.
    void Stall() { m_stalled = true; }
    // Sends bytes nobody asked for.
    void Send(const std::string& bytes);
    // Waits until bytes sent to the server are ready to be read on its side.
    bool WaitPendingAtServer(std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

    std::vector<std::string> Received() const;
    std::vector<std::string> Mismatches() const;
    bool Answered(std::size_t row) const;

private:
    void Serve();
    bool TakeRequest(std::string& request);
    void Handle(const std::string& request);
    void WaitToReply(const Exchange& row);

    UniqueFd m_master;
    std::string m_slavePath;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Exchange> m_script;
    std::vector<bool> m_answered;
    std::size_t m_next = 0;
    std::vector<std::string> m_received;
    std::vector<std::string> m_mismatches;
    std::string m_pending;
    bool m_released = false;
    bool m_hangUpAsked = false;
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
