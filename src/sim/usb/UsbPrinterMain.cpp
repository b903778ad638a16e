// Builds the emulated bus, runs the command under umockdev's preload library,
// and saves what the printer received.
#include "UsbPrinterMain.h"

#include "sim/transport/ControlFifo.h"
#include "PreloadReexec.h"
#include "UsbPrinterOptions.h"
#include "UsbPrinterTestbed.h"

#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Our environment (which holds the testbed's UMOCKDEV_DIR) with the preload added.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> env;
    std::string preload = std::string("LD_PRELOAD=") + UmockdevPreloadLibrary();
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) == 0)
            preload += std::string(":") + (*entry + 11);
        else if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) == 0)
            asan += std::string(":") + (*entry + 13);
        else
            env.emplace_back(*entry);
    }
    env.push_back(preload);
    env.push_back(asan);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The signals we take ourselves while the command runs: SIGUSR1 unplugs the
// printer, SIGUSR2 plugs it back in, SIGTERM is passed on to the command.
// Blocked before any thread starts, and collected by the supervising loop.
const sigset_t& SupervisedSignals()
{
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGCHLD})
            sigaddset(&s, signal);
        return s;
    }();
    return set;
}

// The command starts as a shell would start it: every signal we touch at its
// default (SIGPIPE too), nothing blocked.
pid_t Spawn(std::vector<std::string> command)
{
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argv = Pointers(command);
    std::vector<char*> envp = Pointers(env);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults = SupervisedSignals();
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE})
        sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error == 0)
        return pid;
    std::fprintf(stderr, "verdane-sim: cannot run %s: %s\n", argv[0], std::strerror(error));
    return -1;
}

// SIGUSR1 and SIGUSR2 act on every printer; the control FIFO on one.
void UnplugAll(UsbPrinterTestbed& testbed)
{
    for (unsigned printer = 1; printer <= testbed.Printers(); ++printer)
        testbed.Unplug(printer);
}

void ReplugAll(UsbPrinterTestbed& testbed)
{
    for (unsigned printer = 1; printer <= testbed.Printers(); ++printer)
        testbed.Replug(printer);
}

void FollowControl(sim::ControlFifo* control, UsbPrinterTestbed& testbed)
{
    if (control == nullptr)
        return;
    for (const sim::ControlCommand& command : control->Take()) {
        if (command.printer > testbed.Printers())
            std::fprintf(stderr, "verdane-sim: no printer %u\n", command.printer);
        else if (command.plug)
            testbed.Replug(command.printer);
        else
            testbed.Unplug(command.printer);
    }
}

// Like system(): the command takes the terminal's interrupt, we wait for it,
// and meanwhile unplug and replug printers on request.
int RunChild(std::vector<std::string> command, UsbPrinterTestbed& testbed, sim::ControlFifo* control)
{
    struct sigaction ignore {}, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    const pid_t pid = Spawn(std::move(command));
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, WNOHANG) != pid) {
        const timespec step{0, 50'000'000};
        const int signal = sigtimedwait(&SupervisedSignals(), nullptr, &step);
        if (signal == SIGUSR1)
            UnplugAll(testbed);
        else if (signal == SIGUSR2)
            ReplugAll(testbed);
        else if (signal == SIGTERM)
            ::kill(pid, SIGTERM);
        FollowControl(control, testbed);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (pid < 0)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

}  // namespace

int RunUsbPrinterCommand(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (WantsHelp(args)) {
        std::fputs(UsbPrinterUsage().c_str(), stdout);
        return 0;
    }
    std::string error;
    const auto parsed = ParseUsbPrinterCommand(args, error);
    if (!parsed) {
        std::fprintf(stderr, "verdane-sim: %s\n%s", error.c_str(), UsbPrinterUsage().c_str());
        return 2;
    }
    // Before the testbed's threads start, so that none of them takes these.
    pthread_sigmask(SIG_BLOCK, &SupervisedSignals(), nullptr);
    try {
        std::unique_ptr<sim::ControlFifo> control;
        if (!parsed->controlFifo.empty())
            control = std::make_unique<sim::ControlFifo>(parsed->controlFifo);
        UsbPrinterTestbed testbed(parsed->behaviour);
        int status = RunChild(parsed->command, testbed, control.get());
        if (!parsed->dumpDir.empty() && !testbed.DumpReceived(parsed->dumpDir)) {
            std::fprintf(stderr, "verdane-sim: cannot write the dump into %s\n", parsed->dumpDir.c_str());
            status = status ? status : 1;
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "verdane-sim: %s\n", e.what());
        return 1;
    }
}
