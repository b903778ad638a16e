// The instance guard on Linux: flock on a file in the user's runtime folder,
// and a QLocalServer beside it for the bring-forward requests.
#include "window/InstanceGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kActivate[] = "activate\n";

// True when path is a real folder of this user's that nobody else may enter.
bool PrivateFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The user's runtime folder; without one, a folder of our own under /tmp. An
// empty result means there is no safe place (someone else made ours).
QString RuntimeFolder()
{
    QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(QString::fromLocal8Bit(xdg)).exists())
        return QString::fromLocal8Bit(xdg);
    QString dir = QStringLiteral("/tmp/verdane-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return PrivateFolder(dir) ? dir : QString();
}

}  // namespace

struct InstanceGuard::State {
    QString lockPath;
    QString socketPath;
    int fd = -1;
    std::unique_ptr<QLocalServer> server;
    std::function<void()> onActivate;
};

InstanceGuard::InstanceGuard(const std::string& name) : m_state(std::make_unique<State>())
{
    // The name may hold any characters; the file names use a digest of it.
    QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Sha1).toHex().left(16);
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return;  // no lock file can be made: TryAcquire reports it unavailable
    QString base = folder + QStringLiteral("/verdane-") + QString::fromLatin1(digest);
    m_state->lockPath = base + QStringLiteral(".lock");
    m_state->socketPath = base + QStringLiteral(".sock");
}

InstanceGuard::~InstanceGuard()
{
    Release();
}

InstanceGuard::Result InstanceGuard::TryAcquire()
{
    State& s = *m_state;
    if (s.fd >= 0)
        return Result::Acquired;
    if (s.lockPath.isEmpty())
        return Result::Unavailable;
    int fd = ::open(QFile::encodeName(s.lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Unavailable;
    }
    s.fd = fd;
    return Result::Acquired;
}

void InstanceGuard::ListenForActivation(std::function<void()> onActivate)
{
    State& s = *m_state;
    if (s.fd < 0 || s.server != nullptr || s.socketPath.isEmpty())
        return;
    s.onActivate = std::move(onActivate);
    s.server = std::make_unique<QLocalServer>();
    QLocalServer* server = s.server.get();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a copy that is gone.
    QLocalServer::removeServer(s.socketPath);
    if (!server->listen(s.socketPath))
        return;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, &s] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, server, [peer, &s] {
                if (peer->readAll().startsWith(kActivate) && s.onActivate)
                    s.onActivate();
                peer->disconnectFromServer();
            });
        }
    });
}

bool InstanceGuard::RequestActivation(int timeoutMs)
{
    if (m_state->socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_state->socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void InstanceGuard::Release()
{
    State& s = *m_state;
    if (s.server != nullptr) {
        s.server->close();
        s.server.reset();
    }
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
}

std::string InstanceGuard::SocketPath() const
{
    return m_state->socketPath.toStdString();
}
