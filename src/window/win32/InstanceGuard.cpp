// The instance guard on Windows: a named mutex in the user's logon session,
// created in one step (who creates it holds the guard). A later copy finds
// the running copy's window by its title, which is the guard's name, and
// brings it forward itself: the copy the user just started may take the
// foreground, the running one may not.
#include "window/InstanceGuard.h"

#include "Win32Api.h"
#include "window/Window.h"

#include "platform/win32/Utf16.h"

struct InstanceGuard::State {
    std::wstring name;
    HANDLE mutex = nullptr;
    std::function<void()> onActivate;
};

InstanceGuard::InstanceGuard(const std::string& name) : m_state(std::make_unique<State>())
{
    m_state->name = Widen(name);
}

InstanceGuard::~InstanceGuard()
{
    Release();
}

InstanceGuard::Result InstanceGuard::TryAcquire()
{
    State& s = *m_state;
    if (s.mutex != nullptr)
        return Result::Acquired;
    // No namespace prefix: a local name of this logon session.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, s.name.c_str());
    if (mutex == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED ? Result::HeldElsewhere : Result::Unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::HeldElsewhere;
    }
    s.mutex = mutex;
    return Result::Acquired;
}

void InstanceGuard::ListenForActivation(std::function<void()> onActivate)
{
    // Nothing to listen on: the window's title is the address, and the
    // asking copy acts on it.
    if (m_state->mutex != nullptr)
        m_state->onActivate = std::move(onActivate);
}

bool InstanceGuard::RequestActivation(int)
{
    HWND window = FindWindowW(nullptr, m_state->name.c_str());
    if (window == nullptr)
        return false;
    BringWindowForward(window);
    return true;
}

void InstanceGuard::Release()
{
    State& s = *m_state;
    if (s.mutex != nullptr) {
        CloseHandle(s.mutex);
        s.mutex = nullptr;
    }
}

std::string InstanceGuard::SocketPath() const
{
    return Narrow(m_state->name);
}
