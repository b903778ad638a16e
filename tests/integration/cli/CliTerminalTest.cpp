// verdane-cli on a real terminal: a pseudo-terminal whose line discipline
// turns the interrupt character into SIGINT for its foreground group, as a
// user's Ctrl-C does. Under the simulator the command must get one Ctrl-C
// per key press; the bar must fit the terminal's width; the warning must
// start a line of its own.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <regex>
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
    for (const std::string& drawing : drawings)
        EXPECT_LT(drawing.size(), columns) << "'" << drawing << "' wraps at " << columns << " columns";
    EXPECT_TRUE(std::regex_search(job.Screen(), std::regex("\nwrote 250000 bytes in [0-9]+\\.[0-9] s \\(verified\\)\r?\n$")))
        << job.Screen();
    // No rate of a phase that lasted no time: nothing near a million KiB/s.
    EXPECT_FALSE(std::regex_search(job.Screen(), std::regex("[0-9]{7,}\\.[0-9] KiB/s"))) << job.Screen();
}

INSTANTIATE_TEST_SUITE_P(Cli, CliTerminalWidth, ::testing::Values<unsigned short>(24, 50, 200));

}  // namespace
