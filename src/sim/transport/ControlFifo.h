// A named pipe through which a test or a person unplugs and plugs back one
// printer of several by its number: signals carry no number. Lines such as
// "unplug 2" or "plug 2" (printers counted from 1), written by any program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ControlCommand {
    bool plug = false;    // false: unplug
    unsigned printer = 0; // from 1
};

// Parses one line; nothing for a line that is not a command.
std::optional<ControlCommand> ParseControlLine(const std::string& line);

class ControlFifo {
public:
    // Makes the FIFO when missing and opens it without waiting for a writer.
    // Throws std::runtime_error when it cannot.
    explicit ControlFifo(const std::string& path);
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    // The commands written since the last call; a line not understood is
    // reported on stderr and dropped.
    std::vector<ControlCommand> Take();

private:
    int m_read = -1;
    int m_keepOpen = -1;  // our own writer: the FIFO never reads as ended between writers
    std::string m_pending;
};

}  // namespace sim
