// Opening the pseudo-terminal pair and closing it on unplug.
#include "PtyServer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <system_error>

namespace sim {

namespace {

[[noreturn]] void Fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

UniqueFd OpenMaster()
{
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid())
        Fail("posix_openpt");
    if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0)
        Fail("grantpt");
    if (!MakeRaw(master.Get()))
        Fail("tcsetattr");
    return master;
}

// Sets the slave's own settings too, so that a host that never touches termios
// still sees a clean 8-bit line.
void MakeSlaveRaw(const std::string& path)
{
    UniqueFd slave(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.Valid() || !MakeRaw(slave.Get()))
        Fail("open slave");
}

}  // namespace

bool MakeRaw(int fd)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

PtyServer::PtyServer(Monitor& monitor, bool timing) : m_master(OpenMaster())
{
    char name[128];
    if (::ptsname_r(m_master.Get(), name, sizeof name) != 0)
        Fail("ptsname");
    m_slavePath = name;
    MakeSlaveRaw(m_slavePath);
    m_server = std::make_unique<FdServer>(monitor, m_master.Get(), timing);
    // Runs on the serving thread as its last act: nobody else touches the fd then.
    m_server->onUnplug = [this] { m_master.Reset(); };
}

PtyServer::~PtyServer()
{
    Stop();
}

void PtyServer::Start()
{
    if (!Unplugged())
        m_server->Start();
}

void PtyServer::Stop()
{
    m_server->Stop();
}

void PtyServer::Unplug()
{
    m_server->Stop();
    m_master.Reset();
    m_pulled = true;
}

}  // namespace sim
