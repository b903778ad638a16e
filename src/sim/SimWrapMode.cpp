// `-- COMMAND`: the devices as USB serial ports in a umockdev testbed, and
// COMMAND run under the umockdev preload so that it sees /dev/ttyACM0 (and
// /dev/ttyACM1... with --printers).
#include "sim/transport/ControlFifo.h"
#include "sim/transport/FdServer.h"
#include "sim/transport/PtyServer.h"
#include "SimModes.h"
#include "SimSignals.h"
#include "sim/transport/UsbSerialTestbed.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace sim {

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

// The child's environment: ours (with UMOCKDEV_DIR, set by the testbed), the
// preload library first in LD_PRELOAD, and a sanitizer runtime told not to
// insist on being first.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> env;
    std::string preload = kPreload, asan = "verify_asan_link_order=0";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("LD_PRELOAD=", 0) == 0)
            preload += ":" + text.substr(11);
        else if (text.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = text.substr(13) + ":" + asan;
        else
            env.push_back(text);
    }
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("ASAN_OPTIONS=" + asan);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The signals the child gets at their defaults: ours, and SIGPIPE, which we
// may have been started with ignored (a command that writes into a closed
// pipe must die of it, as it would when run on its own).
sigset_t ChildDefaultSignals()
{
    sigset_t set = SimSignals();
    for (int signal : {SIGPIPE, SIGINT, SIGTERM})
        sigaddset(&set, signal);
    return set;
}

// The child starts with default signal handling and nothing blocked.
pid_t Spawn(std::vector<std::string> argv)
{
    std::vector<std::string> env = ChildEnvironment();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    const sigset_t defaults = ChildDefaultSignals();
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0].c_str(), nullptr, &attr, Pointers(argv).data(), Pointers(env).data());
    posix_spawnattr_destroy(&attr);
    if (error == 0)
        return pid;
    std::fprintf(stderr, "verdane-sim: cannot run %s: %s\n", argv[0].c_str(), std::strerror(error));
    return -1;
}

// One emulated port of the testbed and the server on its other end.
class UsbPort {
public:
    UsbPort(UsbSerialTestbed& testbed, unsigned number, SimDevice& device, bool timing)
        : m_testbed(testbed), m_number(number), m_device(device), m_timing(timing)
    {
    }

    bool Plug()
    {
        const int fd = m_testbed.Plug(m_number);
        if (fd < 0)
            return false;
        MakeRaw(fd);
        m_server = std::make_unique<FdServer>(m_device.monitor(), fd, m_timing);
        m_server->Start();
        return true;
    }
    void Unplug()
    {
        m_server.reset();
        m_testbed.Unplug(m_number);
    }
    void Replug()
    {
        if (m_testbed.Plugged(m_number))
            return;
        m_device.monitor().Replug();
        Plug();
    }
    // The monitor's own unplug fault takes the device out of the testbed too,
    // and so does a reset of the chip; a chip reset into its ROM monitor
    // comes back at once, as a new port.
    void FollowMonitor()
    {
        if (!m_server || !m_server->Unplugged())
            return;
        Unplug();
        if (m_device.monitor().Reenumerates())
            Replug();
    }

private:
    UsbSerialTestbed& m_testbed;  // outlives us: it owns the fd the server uses
    unsigned m_number;
    SimDevice& m_device;
    bool m_timing;
    std::unique_ptr<FdServer> m_server;
};

// Every printer's port, in one testbed.
class Station {
public:
    Station(std::vector<std::unique_ptr<SimDevice>>& devices, bool timing) : m_testbed(unsigned(devices.size()))
    {
        for (unsigned i = 0; i < devices.size(); ++i)
            m_ports.push_back(std::make_unique<UsbPort>(m_testbed, i, *devices[i], timing));
    }
    ~Station() { m_ports.clear(); }  // the servers stop before the testbed goes

    bool Plug()
    {
        for (auto& port : m_ports)
            if (!port->Plug())
                return false;
        return true;
    }
    // Printer numbers count from 1; SIGUSR1/SIGUSR2 act on every printer.
    void Unplug(unsigned printer) { ForPrinter(printer, &UsbPort::Unplug); }
    void Replug(unsigned printer) { ForPrinter(printer, &UsbPort::Replug); }
    void FollowMonitor() { ForPrinter(0, &UsbPort::FollowMonitor); }

private:
    void ForPrinter(unsigned printer, void (UsbPort::*action)())
    {
        for (unsigned i = 0; i < m_ports.size(); ++i)
            if (printer == 0 || printer == i + 1)
                ((*m_ports[i]).*action)();
        if (printer > m_ports.size())
            std::fprintf(stderr, "verdane-sim: no printer %u\n", printer);
    }

    UsbSerialTestbed m_testbed;
    std::vector<std::unique_ptr<UsbPort>> m_ports;
};

int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Waits for the child, handling unplug and replug; returns its wait status.
// SIGTERM and a SIGINT some program sent us are passed on. A SIGINT from the
// terminal's interrupt key is not: the terminal sends it to its whole
// foreground group, the child included, and a second copy would turn one
// Ctrl-C into two.
int Supervise(pid_t child, Station& station, ControlFifo* control)
{
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        bool fromTerminal = false;
        const int signal = WaitForSignal(std::chrono::milliseconds(50), &fromTerminal);
        if (signal == SIGTERM || (signal == SIGINT && !fromTerminal))
            ::kill(child, signal);
        else if (signal == SIGUSR1)
            station.Unplug(0);
        else if (signal == SIGUSR2)
            station.Replug(0);
        if (control != nullptr)
            for (const ControlCommand& command : control->Take())
                command.plug ? station.Replug(command.printer) : station.Unplug(command.printer);
        station.FollowMonitor();
    }
}

}  // namespace

int RunWrappedCommand(const SimOptions& options, std::vector<std::unique_ptr<SimDevice>>& devices)
{
    int code = 0;
    {
        std::unique_ptr<ControlFifo> control;
        if (!options.controlFifo.empty())
            control = std::make_unique<ControlFifo>(options.controlFifo);
        Station station(devices, options.timing);
        if (!station.Plug()) {
            std::fprintf(stderr, "verdane-sim: cannot add the emulated USB port\n");
            return 1;
        }
        const pid_t child = Spawn(options.command);
        if (child < 0)
            return 127;
        code = ExitCode(Supervise(child, station, control.get()));
    }
    const bool dumped = DumpIfAsked(options, devices);
    return code != 0 || dumped ? code : 1;
}

}  // namespace sim
