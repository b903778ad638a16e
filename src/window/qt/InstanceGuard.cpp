#include "InstanceGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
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

InstanceGuard::InstanceGuard(const QString& name, QObject* parent) : QObject(parent)
{
    // The name may hold any characters; the file names use a digest of it.
    QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return;  // no lock file can be made: TryAcquire reports it unavailable
    QString base = folder + QStringLiteral("/verdane-") + QString::fromLatin1(digest);
    m_lockPath = base + QStringLiteral(".lock");
    m_socketPath = base + QStringLiteral(".sock");
}

InstanceGuard::~InstanceGuard()
{
    Release();
}

InstanceGuard::Result InstanceGuard::TryAcquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    if (m_lockPath.isEmpty())
        return Result::Unavailable;
    int fd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Acquired;
}

void InstanceGuard::ListenForActivation(std::function<void()> onActivate)
{
    if (m_fd < 0 || m_server != nullptr || m_socketPath.isEmpty())
        return;
    m_onActivate = std::move(onActivate);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a copy that is gone.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(kActivate) && m_onActivate)
                    m_onActivate();
                peer->disconnectFromServer();
            });
        }
    });
}

bool InstanceGuard::RequestActivation(int timeoutMs)
{
    if (m_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void InstanceGuard::Release()
{
    if (m_server != nullptr) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
