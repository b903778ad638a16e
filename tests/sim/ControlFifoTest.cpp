// The control FIFO's lines, and commands written by another program arriving whole.
#include "sim/transport/ControlFifo.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// Each row gives a line and whether it parses; plug and printer are checked only for accepted
// rows. Surrounding and repeated spaces are tolerated, while printer 0, a missing or extra
// argument, an unknown verb and a non-number are all rejected.
TEST(ControlFifo, Lines)
{
    const struct {
        const char* line;
        bool valid;
        bool plug;
        unsigned printer;
    } cases[] = {
        {"unplug 2", true, false, 2}, {"plug 3", true, true, 3}, {"  plug   1 ", true, true, 1},
        {"plug 0", false, false, 0},  {"plug", false, false, 0}, {"pull 2", false, false, 0},
        {"plug 2 3", false, false, 0}, {"plug x", false, false, 0},
    };
    for (const auto& c : cases) {
        const std::optional<sim::ControlCommand> command = sim::ParseControlLine(c.line);
        // ASSERT ends the test at the first row whose acceptance is wrong, and streaming c.line
        // names that row in the failure.
        ASSERT_EQ(command.has_value(), c.valid) << c.line;
        if (command) {
            EXPECT_EQ(command->plug, c.plug) << c.line;
            EXPECT_EQ(command->printer, c.printer) << c.line;
        }
    }
}

// The first two writers split "plug 2" across their writes, so the FIFO must join a line across
// writer sessions.
TEST(ControlFifo, TakesWholeLinesFromWritersThatComeAndGo)
{
    TempFolder dir;
    const std::string path = dir.File("control");
    sim::ControlFifo fifo(path);
    // Nothing has been written yet, so Take must return empty rather than wait. The write-only
    // opens below block until a reader exists, so the ControlFifo must already hold the FIFO open
    // for reading.
    EXPECT_TRUE(fifo.Take().empty());
    for (const char* text : {"unplug 2\npl", "ug 2\n", "nonsense\nplug 4\n"}) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
        ::close(fd);
    }
    // "unplug 2", the joined "plug 2" and "plug 4" arrive; "nonsense" is dropped.
    const std::vector<sim::ControlCommand> commands = fifo.Take();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_FALSE(commands[0].plug);
    EXPECT_TRUE(commands[1].plug);
    EXPECT_EQ(commands[1].printer, 2u);
    EXPECT_EQ(commands[2].printer, 4u);
    // Taken commands are gone, so a second Take with no new writes is empty.
    EXPECT_TRUE(fifo.Take().empty());
}

}  // namespace
