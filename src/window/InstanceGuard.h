// One running copy per user. The guard is taken in one atomic step, so of two
// copies started at the same instant exactly one passes. A later copy asks
// the one that holds it to bring its window forward: on Linux through a
// per-user local socket the holder listens on, on Windows by finding the
// holder's window, whose title is the guard's name.
#pragma once

#include <functional>
#include <memory>
#include <string>

class InstanceGuard {
public:
    // name (UTF-8) identifies the application; on Linux the guard and the
    // socket live in the user's own runtime folder, on Windows it names a
    // mutex of the logon session and the window to bring forward.
    explicit InstanceGuard(const std::string& name);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    enum class Result { Acquired, HeldElsewhere, Unavailable };
    // Takes the guard in one step. Unavailable: no guard could be made (the
    // caller then runs unguarded).
    Result TryAcquire();

    // While held: run onActivate whenever another copy asks to be brought forward.
    void ListenForActivation(std::function<void()> onActivate);

    // From a copy that did not get the guard: ask the holder to come forward.
    // Returns true when the request was delivered.
    bool RequestActivation(int timeoutMs = 1000);

    void Release();

    // Where the holder listens (on Windows: the title searched for); on Linux
    // it exists once ListenForActivation has run.
    std::string SocketPath() const;

private:
    struct State;  // the implementation's lock and listener
    std::unique_ptr<State> m_state;
};
