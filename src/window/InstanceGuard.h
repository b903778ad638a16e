// One running copy per user. The guard is a lock on a per-user file, taken in
// one atomic step, so of two copies started at the same instant exactly one
// passes. The copy that holds it listens on a per-user local socket; a later
// copy asks it through that socket to bring its window forward.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    // name identifies the application; the lock and the socket live in the
    // user's runtime folder (or a per-user name under /tmp).
    explicit InstanceGuard(const QString& name, QObject* parent = nullptr);
    ~InstanceGuard() override;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    enum class Result { Acquired, HeldElsewhere, Unavailable };
    // Takes the guard in one step. Unavailable: no lock file could be made
    // (the caller then runs unguarded).
    Result TryAcquire();
    bool Held() const { return m_fd >= 0; }

    // While held: run onActivate whenever another copy asks to be brought forward.
    void ListenForActivation(std::function<void()> onActivate);

    // From a copy that did not get the guard: ask the holder to come forward.
    // Returns true when the request was delivered.
    bool RequestActivation(int timeoutMs = 1000);

    void Release();

    QString LockPath() const { return m_lockPath; }
    QString SocketPath() const { return m_socketPath; }

private:
    QString m_lockPath;
    QString m_socketPath;
    int m_fd = -1;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_onActivate;
};
