// The test programs' one way to run a program: started the way a shell starts
// it (every signal at its default and none blocked, whatever the test program
// itself has done with them), its stdout back through a pipe (read line by
// line, or closed early, as `| head` does), its stderr collected whole.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A program and its arguments; lists joined with +, shown with Joined.
using Args = std::vector<std::string>;
Args operator+(Args head, const Args& tail);
std::string Joined(const Args& args);  // one line, for failure messages

// What a test may change about the start. Everything else is ours.
struct ChildOptions {
    // Variables set (a value) or removed (nullopt) on top of our environment.
    std::map<std::string, std::optional<std::string>> env;
    std::string workDir;       // empty: our working folder
    bool mergeErr = false;     // stderr into the stdout pipe, in the order written
    bool noInput = false;      // stdin from /dev/null rather than ours
    bool keepSignals = false;  // our signal dispositions and mask rather than the defaults
};

class ChildProcess {
public:
    // argv[0] is a path.
    explicit ChildProcess(const Args& argv, const ChildOptions& options = {});
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Reads stdout until a line for which match is true; false at the end of
    // the output or when the budget runs out first.
    bool WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds budget);
    // Closes our end of the stdout pipe: the child's next write finds no reader.
    void CloseOutput();
    void Signal(int signal) const;
    // Waits for the end: the exit status, 128 + the signal that killed it, or
    // -1 when it did not start or the budget ran out (the child is then killed).
    int Wait(std::chrono::milliseconds budget);

    const std::string& Out() const { return m_out; }  // stdout read so far (all of it after Wait)
    std::string Err() const;

private:
    void Spawn(const std::vector<std::string>& argv, const ChildOptions& options, int outFd, int errFd);
    void ReadSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_outFd = -1;
    std::string m_errPath;
    std::string m_out;
    std::size_t m_scanned = 0;  // m_out up to here has been offered to WaitForLine
    int m_status = -1;
};

// A whole run: the exit status as Wait gives it, stdout and stderr.
struct ChildRun {
    int exitCode = -1;
    std::string out, err;
};
ChildRun RunChild(const Args& argv, const ChildOptions& options,
                  std::chrono::milliseconds budget);

// The percentage of a progress line ("37%"), or -1.
int PercentOf(const std::string& line);
