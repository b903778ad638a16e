// verdane-cli on a real terminal: a pseudo-terminal whose line discipline
// turns the interrupt character into SIGINT for its foreground group, as a
// user's Ctrl-C does. Under the simulator the command must get one Ctrl-C
// per key press; the bar and the station's lines must fit the terminal's
// width, as it is when they are drawn, and erase what was there; the warning
// must start a line of its own; --watch must say what it waits for.
#include "TestFiles.h"

#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string kBin = VERDANE_BIN_DIR;
constexpr std::size_t kImageBytes = 250000;

// A program run as the foreground job of a terminal of its own.
class TerminalJob {
public:
    TerminalJob(const std::vector<std::string>& argv, unsigned short columns)
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            // As a shell starts a job: every signal at its default, none blocked.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT})
                std::signal(signal, SIG_DFL);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::unsetenv("LD_PRELOAD");
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~TerminalJob()
    {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }

    bool Started() const { return m_pid > 0; }
    // Presses the terminal's interrupt key.
    void PressInterrupt() const
    {
        termios modes{};
        ::tcgetattr(m_master, &modes);
        const char key = char(modes.c_cc[VINTR]);
        EXPECT_EQ(::write(m_master, &key, 1), 1);
    }
    // Reads the screen's bytes until match holds or the budget runs out.
    bool WaitFor(const std::function<bool(const std::string&)>& match, std::chrono::seconds budget)
    {
        for (auto end = std::chrono::steady_clock::now() + budget; std::chrono::steady_clock::now() < end;) {
            if (match(m_screen))
                return true;
            if (!ReadSome())
                return match(m_screen);
        }
        return false;
    }
    // The exit status, or 128 + the signal; -1 when it does not end in time.
    int Wait(std::chrono::seconds budget)
    {
        for (auto end = std::chrono::steady_clock::now() + budget; std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                while (ReadSome()) {
                }
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            ReadSome();
        }
        return -1;
    }
    bool Running() { return ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // Makes the terminal that many columns wide, as a user dragging its window does.
    void Resize(unsigned short columns) const
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        EXPECT_EQ(::ioctl(m_master, TIOCSWINSZ, &size), 0);
    }
    const std::string& Screen() const { return m_screen; }

private:
    // False at the end of the output.
    bool ReadSome()
    {
        pollfd ready{m_master, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            return ready.revents == 0;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_screen.append(buffer, std::size_t(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_master = -1;
    int m_status = -1;
    std::string m_screen;
};

// The highest percentage on the screen so far.
int Percent(const std::string& screen)
{
    int best = -1;
    static const std::regex percent("([0-9]+)%");
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), percent); it != std::sregex_iterator(); ++it)
        best = std::max(best, std::stoi((*it)[1]));
    return best;
}

// Every drawing of the bar (the text between two \r or \n that holds a '%').
std::vector<std::string> BarDrawings(const std::string& screen)
{
    std::vector<std::string> drawings;
    std::string piece;
    for (char c : screen + "\n") {
        if (c == '\r' || c == '\n') {
            if (piece.find('%') != std::string::npos)
                drawings.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    return drawings;
}

// The drawing as the terminal shows it: without the erase to the line's end.
std::string Visible(const std::string& drawing)
{
    return std::regex_replace(drawing, std::regex("\x1b\\[K"), "");
}

// The screen's lines: the text between line ends, carriage returns and the
// sequences that move the cursor or erase.
std::vector<std::string> ScreenPieces(const std::string& screen)
{
    const std::string plain = std::regex_replace(screen, std::regex("\x1b\\[[0-9]*[AKJ]"), "\n");
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : plain + "\n") {
        if (c == '\r' || c == '\n') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    return pieces;
}

class CliTerminal : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WriteFile(m_image, FirmwarePattern(kImageBytes, 7))); }

    std::vector<std::string> UnderSim() const
    {
        return {kBin + "/verdane-sim", "--chip", "sam4s4", "--timing", "--", kBin + "/verdane-cli", "flash", m_image};
    }

    TempFolder m_folder;
    std::string m_image = m_folder.File("image.bin");
};

TEST_F(CliTerminal, UnderTheSimulatorOneCtrlCWarnsAndTheSecondStops)
{
    TerminalJob job(UnderSim(), 80);
    ASSERT_TRUE(job.Started());
    ASSERT_TRUE(job.WaitFor([](const std::string& s) { return Percent(s) >= 10; }, 60s)) << job.Screen();
    job.PressInterrupt();
    ASSERT_TRUE(job.WaitFor([](const std::string& s) { return s.find("Ctrl-C again") != std::string::npos; }, 30s))
        << job.Screen();
    ::usleep(300000);
    EXPECT_TRUE(job.Running()) << "one Ctrl-C only warns:\n" << job.Screen();
    job.PressInterrupt();
    EXPECT_EQ(job.Wait(60s), 130) << job.Screen();
    const std::string& screen = job.Screen();
    EXPECT_NE(screen.find("verdane-cli: update stopped: after "), std::string::npos) << screen;
    // The warning starts a line of its own, not the end of the bar's.
    const std::size_t warning = screen.find("verdane-cli: not stopping: ");
    ASSERT_NE(warning, std::string::npos) << screen;
    EXPECT_EQ(screen[warning - 1], '\n') << screen;
}

// flash --all on a terminal: a line per printer redrawn in place, none wider
// than the terminal, and the summary table naming the one that failed.
TEST_F(CliTerminal, AllShowsALinePerPrinterAndASummary)
{
    constexpr unsigned short kColumns = 60;
    TerminalJob job({kBin + "/verdane-sim", "--printers", "3", "--timing", "--fault-printer", "2", "--applet-fail",
                     "write=4", "--", kBin + "/verdane-cli", "flash", m_image, "--all", "--applets",
                     VERDANE_SIM_APPLET_DIR},
                    kColumns);
    ASSERT_TRUE(job.Started());
    EXPECT_EQ(job.Wait(120s), 74) << job.Screen();
    const std::string screen = std::regex_replace(job.Screen(), std::regex("\x1b\\[[0-9]*[AKJ]"), "\n");
    EXPECT_TRUE(std::regex_search(screen, std::regex("/dev/ttyACM0 +AT91SAM4S4C +write +[0-9]+%"))) << screen;
    // The lines redrawn in place must not wrap; the table after them may
    // (a reason is never cut short).
    const std::size_t table = screen.find("printer  ");
    ASSERT_NE(table, std::string::npos) << screen;
    std::string piece;
    for (char c : screen.substr(0, table) + "\n") {
        if (c == '\r' || c == '\n') {
            EXPECT_LT(piece.size(), std::size_t(kColumns)) << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    EXPECT_TRUE(std::regex_search(screen, std::regex("printer +result +bytes +seconds"))) << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("/dev/ttyACM1 +FAILED +0 .*applet status 4"))) << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("/dev/ttyACM2 +ok +250000 "))) << screen;
}

class CliTerminalWidth : public CliTerminal, public ::testing::WithParamInterface<unsigned short> {};

TEST_P(CliTerminalWidth, TheBarFitsAndTheLastLineSaysWhatWasWritten)
{
    const unsigned short columns = GetParam();
    TerminalJob job({kBin + "/verdane-sim", "--chip", "sam4s4", "--", kBin + "/verdane-cli", "flash", m_image}, columns);
    ASSERT_TRUE(job.Started());
    ASSERT_EQ(job.Wait(120s), 0) << job.Screen();
    const std::vector<std::string> drawings = BarDrawings(job.Screen());
    ASSERT_GE(drawings.size(), 2u) << job.Screen();
    std::size_t widest = 0;
    for (const std::string& drawing : drawings) {
        // Each drawing erases whatever an earlier, longer one left after it.
        EXPECT_TRUE(drawing.ends_with("\x1b[K")) << "'" << drawing << "' leaves the rest of the line";
        EXPECT_LT(Visible(drawing).size(), columns) << "'" << drawing << "' wraps at " << columns << " columns";
        widest = std::max(widest, Visible(drawing).size());
    }
    // As wide as the terminal, however wide that is.
    EXPECT_EQ(widest, columns - 1u) << job.Screen();
    EXPECT_TRUE(std::regex_search(job.Screen(), std::regex("\nwrote 250000 bytes in [0-9]+\\.[0-9] s \\(verified\\)\r?\n$")))
        << job.Screen();
    // No rate of a phase that lasted no time: nothing near a million KiB/s.
    EXPECT_FALSE(std::regex_search(job.Screen(), std::regex("[0-9]{7,}\\.[0-9] KiB/s"))) << job.Screen();
}

INSTANTIATE_TEST_SUITE_P(Cli, CliTerminalWidth, ::testing::Values<unsigned short>(24, 50, 200));

// The terminal made narrow in the middle of the write: the bar follows the
// width it has at each drawing and clears what the wide one left.
TEST_F(CliTerminal, TheBarFollowsATerminalThatShrinksMidUpdate)
{
    constexpr unsigned short kWide = 120, kNarrow = 40;
    TerminalJob job(UnderSim(), kWide);
    ASSERT_TRUE(job.Started());
    ASSERT_TRUE(job.WaitFor([](const std::string& s) { return Percent(s) >= 5; }, 60s)) << job.Screen();
    const std::size_t mark = job.Screen().size();
    job.Resize(kNarrow);
    ASSERT_EQ(job.Wait(120s), 0) << job.Screen();
    std::size_t widest = 0;
    for (const std::string& drawing : BarDrawings(job.Screen().substr(0, mark)))
        widest = std::max(widest, Visible(drawing).size());
    EXPECT_EQ(widest, kWide - 1u) << job.Screen();
    // Drawings made before the program saw the new width may still follow
    // the mark (the first may be cut by it); from the first narrow one on,
    // every one fits the narrow terminal and erases to its end.
    const std::vector<std::string> after = BarDrawings(job.Screen().substr(mark));
    const auto narrow = std::find_if(after.begin() + std::min<std::ptrdiff_t>(1, std::ssize(after)), after.end(),
                                     [](const std::string& d) { return Visible(d).size() < kNarrow; });
    ASSERT_GE(std::distance(narrow, after.end()), 2) << job.Screen();
    for (auto it = narrow; it != after.end(); ++it) {
        EXPECT_LT(Visible(*it).size(), kNarrow) << "'" << *it << "'";
        EXPECT_TRUE(it->ends_with("\x1b[K")) << "'" << *it << "'";
    }
}

// A station's terminal made narrow mid-update: the running lines give up
// the printer's name for their percentage, the finished ones keep "ok", and
// no line wraps.
TEST_F(CliTerminal, StationLinesFollowAShrinkAndKeepPercentAndResult)
{
    constexpr unsigned short kNarrow = 30;
    TerminalJob job({kBin + "/verdane-sim", "--printers", "2", "--timing", "--", kBin + "/verdane-cli", "flash",
                     m_image, "--all", "--applets", VERDANE_SIM_APPLET_DIR},
                    100);
    ASSERT_TRUE(job.Started());
    const std::regex wideRunning("/dev/ttyACM1 +AT91SAM4S4C +write +[0-9]+%");
    ASSERT_TRUE(job.WaitFor([&](const std::string& s) { return std::regex_search(s, wideRunning); }, 60s))
        << job.Screen();
    const std::size_t mark = job.Screen().size();
    job.Resize(kNarrow);
    ASSERT_EQ(job.Wait(120s), 0) << job.Screen();
    const std::string after = job.Screen().substr(mark);
    const std::size_t table = after.find("printer  ");
    ASSERT_NE(table, std::string::npos) << after;
    const std::vector<std::string> pieces = ScreenPieces(after.substr(0, table));
    const auto first = std::find_if(pieces.begin(), pieces.end(), [](const std::string& piece) {
        return std::regex_match(piece, std::regex("AT91SAM4S4C +write +[0-9]+%"));
    });
    ASSERT_NE(first, pieces.end()) << "no narrow running line with its percentage:\n" << after;
    int finished = 0;
    for (auto it = first; it != pieces.end(); ++it) {
        EXPECT_LT(it->size(), kNarrow) << "'" << *it << "'";
        finished += std::regex_match(*it, std::regex("AT91SAM4S4C  ok: 250000 bytes")) ? 1 : 0;
    }
    EXPECT_EQ(finished, 2) << after;
}

// --watch on a terminal, idle after its printer: a status line says it waits,
// for which image, and how the updates went; one Ctrl-C ends it.
TEST_F(CliTerminal, IdleWatchShowsItsStatusLine)
{
    const std::string firmware = FirmwarePattern(kImageBytes, 7);
    const std::string sha = Sha256::Hex({reinterpret_cast<const std::uint8_t*>(firmware.data()), firmware.size()});
    TerminalJob job({kBin + "/verdane-sim", "--", kBin + "/verdane-cli", "flash", m_image, "--watch", "--applets",
                     VERDANE_SIM_APPLET_DIR},
                    100);
    ASSERT_TRUE(job.Started());
    const std::string status = "waiting for printers | 1 ok, 0 failed | image.bin sha256:" + sha.substr(0, 16);
    ASSERT_TRUE(job.WaitFor([&](const std::string& s) { return s.find(status) != std::string::npos; }, 60s))
        << job.Screen();
    // Drawn once, not again and again while nothing changes.
    ::usleep(600000);
    job.WaitFor([](const std::string&) { return false; }, 1s);
    const std::string& screen = job.Screen();
    EXPECT_EQ(screen.find(status), screen.rfind(status)) << screen;
    job.PressInterrupt();
    EXPECT_EQ(job.Wait(30s), 0) << job.Screen();
}

}  // namespace
