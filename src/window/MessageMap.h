// The message map: a static table per dialog class that binds command ids and
// timer messages to member functions, searched from the derived class down.
#pragma once

#include <cstdint>

class CDialog;

// The system's command ids (the Win32 sources check they agree).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

using AFX_PMSG = void (CDialog::*)();
using AFX_PMSG_TIMER = void (CDialog::*)(std::uintptr_t timerId);

struct MessageMapEntry {
    enum class Kind { End, Command, Timer };
    Kind kind = Kind::End;
    int id = 0;  // command id; unused for timer entries (they get every timer)
    AFX_PMSG onCommand = nullptr;
    AFX_PMSG_TIMER onTimer = nullptr;

    // Entries are written with these, so that handlers of derived dialogs fit.
    template <class D>
    static constexpr MessageMapEntry Command(int commandId, void (D::*handler)())
    {
        return {Kind::Command, commandId, static_cast<AFX_PMSG>(handler), nullptr};
    }
    template <class D>
    static constexpr MessageMapEntry Timer(void (D::*handler)(std::uintptr_t))
    {
        return {Kind::Timer, 0, nullptr, static_cast<AFX_PMSG_TIMER>(handler)};
    }
    static constexpr MessageMapEntry End() { return {}; }
};

struct MessageMap {
    const MessageMap* base;           // the base class's map, searched after this one
    const MessageMapEntry* entries;   // ends with MessageMapEntry::End()
};
