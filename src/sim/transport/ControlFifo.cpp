// The control FIFO: made on demand, read without blocking, split into lines.
#include "ControlFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace sim {

// Accepts exactly two words, a verb and a number from 1 to 1000: "unplug 2" gives {false, 2},
// while "plug 0", "plug 2 x" or "reset 2" give nothing.
std::optional<ControlCommand> ParseControlLine(const std::string& line)
{
    std::istringstream words(line);
    std::string verb, rest;
    long number = 0;
    // The second extraction succeeding means a third word is present, so the line is refused.
    if (!(words >> verb >> number) || (words >> rest) || number < 1 || number > 1000)
        return std::nullopt;
    if (verb != "plug" && verb != "unplug")
        return std::nullopt;
    return ControlCommand{verb == "plug", unsigned(number)};
}

ControlFifo::ControlFifo(const std::string& path)
{
    // EEXIST is tolerated so that a FIFO left by an earlier run is reused.
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make the control FIFO " + path + ": " + std::strerror(errno));
    m_read = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The writer opens only after the non-blocking reader exists, so this blocking open finds a
    // reader and returns at once.
    if (m_read >= 0)
        m_keepOpen = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_read < 0 || m_keepOpen < 0)
        throw std::runtime_error("cannot open the control FIFO " + path + ": " + std::strerror(errno));
}

ControlFifo::~ControlFifo()
{
    ::close(m_keepOpen);
    ::close(m_read);
}

std::vector<ControlCommand> ControlFifo::Take()
{
    char buffer[256];
    // Drains until read returns 0 or fails, EAGAIN when empty.
    for (ssize_t got; (got = ::read(m_read, buffer, sizeof buffer)) > 0;)
        m_pending.append(buffer, std::size_t(got));
    std::vector<ControlCommand> commands;
    // A trailing partial line stays in m_pending until a later call completes it.
    for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        const std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        // Blank lines, including a lone CR, are skipped without a report.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (const std::optional<ControlCommand> command = ParseControlLine(line))
            commands.push_back(*command);
        else
            std::fprintf(stderr, "verdane-sim: control line not understood: %s\n", line.c_str());
    }
    return commands;
}

}  // namespace sim
