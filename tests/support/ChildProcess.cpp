// Starts, reads and ends the test programs' child programs (ChildProcess.h).
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's inherited environment, which is copied into the child's.
extern char** environ;

namespace {

// The classic signals, all to their defaults (SIGKILL and SIGSTOP cannot be set).
sigset_t DefaultSignals()
{
    // Signals 1 through 31, so that the child starts with none of them ignored or caught, whatever
    // the test process has set up.
    sigset_t set;
    sigemptyset(&set);
    for (int signal = 1; signal < 32; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaddset(&set, signal);
    return set;
}

// Our environment with the test's changes.
std::vector<std::string> Environment(const std::map<std::string, std::optional<std::string>>& changes)
{
    // An inherited entry is dropped when its name appears in the changes. Each change that has a
    // value is then appended, so a nullopt removes the variable. An entry with no '=' is matched
    // by its whole text.
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('='))))
            env.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            env.push_back(name + "=" + *value);
    return env;
}

// The pointers point into the strings, which must outlive the returned vector. The trailing null
// ends the array, as posix_spawn expects for argv and envp.
std::vector<char*> Pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// Stderr goes to a temporary file and stdout to a pipe. If either cannot be made, no child is
// started.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
{
    char errTemplate[] = "/tmp/child-stderr-XXXXXX";
    const int errFd = ::mkstemp(errTemplate);
    int out[2];
    if (errFd < 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    m_errPath = errTemplate;
    // The parent's write end is closed after the spawn, so a read sees end of file once the child
    // and anything it started have closed theirs.
    Spawn(argv, options, out[1], errFd);
    ::close(out[1]);
    ::close(errFd);
    m_outFd = out[0];
}

void ChildProcess::Spawn(const std::vector<std::string>& argv, const ChildOptions& options, int outFd, int errFd)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (options.noInput)
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the target descriptor, so the child keeps its stdout while the
    // other pipe descriptors close at exec.
    posix_spawn_file_actions_adddup2(&files, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, options.mergeErr ? outFd : errFd, STDERR_FILENO);
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&files, options.workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    const sigset_t defaults = DefaultSignals();
    sigset_t none;
    sigemptyset(&none);
    // Unless asked to keep them, signal dispositions are reset and the mask is emptied, so the
    // child inherits neither blocked nor ignored signals.
    if (!options.keepSignals) {
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    const std::vector<std::string> env = Environment(options.env);
    std::vector<char*> args = Pointers(argv), envp = Pointers(env);
    // posix_spawn takes args[0] as a path, with no PATH search. An empty argv or a failed spawn
    // leaves m_pid at -1.
    if (argv.empty() || posix_spawn(&m_pid, args[0], &files, &attr, args.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
}

// A child that was never reaped is killed and waited for, so it cannot outlive the test or linger
// as a zombie. The stderr file is removed.
ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    CloseOutput();
    if (!m_errPath.empty())
        std::remove(m_errPath.c_str());
}

// Waits up to timeoutMs and then does at most one read of up to 4096 bytes. End of file, or any
// error other than EINTR, closes the pipe.
void ChildProcess::ReadSome(int timeoutMs)
{
    if (m_outFd < 0)
        return;
    pollfd pfd{m_outFd, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    const ssize_t n = ::read(m_outFd, buffer, sizeof buffer);
    if (n > 0)
        m_out.append(buffer, std::size_t(n));
    else if (n == 0 || errno != EINTR)
        CloseOutput();
}

// m_scanned carries the scan position across calls, so each complete line is offered to match only
// once. A partial line waits for its newline. The budget is checked between reads of up to 50 ms
// each.
bool ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds budget)
{
    const auto end = std::chrono::steady_clock::now() + budget;
    for (;;) {
        for (std::size_t newline; (newline = m_out.find('\n', m_scanned)) != std::string::npos;) {
            const std::string line = m_out.substr(m_scanned, newline - m_scanned);
            m_scanned = newline + 1;
            if (match(line))
                return true;
        }
        if (m_outFd < 0 || std::chrono::steady_clock::now() >= end)
            return false;
        ReadSome(50);
    }
}

void ChildProcess::CloseOutput()
{
    if (m_outFd >= 0)
        ::close(m_outFd);
    m_outFd = -1;
}

void ChildProcess::Signal(int signal) const
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

// Returns the exit code, or 128 plus the signal number; it gives -1 when there is no child or the
// budget runs out. Output is read while waiting, so a child blocked on a full pipe can still
// finish. Once the status is known, later calls return it again.
int ChildProcess::Wait(std::chrono::milliseconds budget)
{
    if (m_pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + budget;
    while (m_status < 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;  // the destructor kills it
        if (m_outFd >= 0)
            ReadSome(20);
        else
            ::usleep(20000);
    }
    // The rest of its output; bounded, as a child of its own may still hold the pipe.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_outFd >= 0 && std::chrono::steady_clock::now() < drained)
        ReadSome(100);
    return m_status;
}

// The whole stderr file as bytes; an empty path gives an empty string.
std::string ChildProcess::Err() const
{
    std::ifstream in(m_errPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Args operator+(Args head, const Args& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Arguments are joined with single spaces and no quoting.
std::string Joined(const Args& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options,
                  std::chrono::milliseconds budget)
{
    // Wait drains the pipe before Out is read, so the run holds all the output the child produced
    // within the drain time.
    ChildProcess child(argv, options);
    ChildRun run;
    run.exitCode = child.Wait(budget);
    run.out = child.Out();
    run.err = child.Err();
    return run;
}

// The line must be all number up to a final '%': "42%" gives 42, while "42 %", "x%" and "%" give
// -1. strtol also accepts leading blanks and a sign, so " -5%" gives -5.
int PercentOf(const std::string& line)
{
    if (line.size() < 2 || line.back() != '%')
        return -1;
    char* end = nullptr;
    const long value = std::strtol(line.c_str(), &end, 10);
    return end == line.c_str() + line.size() - 1 ? int(value) : -1;
}
