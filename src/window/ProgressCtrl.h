// Our progress-bar control base: a child window whose painting, sizing and
// background erasing are handed to virtual members of the control object, so
// that a derived control can paint all of it itself.
#pragma once

#include "DeviceContext.h"
#include "WindowTypes.h"

#include <memory>

// The system's window styles (the Win32 sources check they agree).
constexpr unsigned WS_CHILD = 0x40000000;
constexpr unsigned WS_VISIBLE = 0x10000000;

class CProgressCtrl {
public:
    CProgressCtrl();
    virtual ~CProgressCtrl();
    CProgressCtrl(const CProgressCtrl&) = delete;
    CProgressCtrl& operator=(const CProgressCtrl&) = delete;

    // Creates the child window in rect (parent's client coordinates).
    bool Create(unsigned style, const CRect& rect, HWND parent, int id);

    HWND GetSafeHwnd() const;
    HWND GetParent() const;
    CRect GetClientRect() const;
    void Invalidate();    // repaint at the next paint
    void RedrawWindow();  // invalidate and paint now

protected:
    virtual bool OnEraseBkgnd() { return false; }
    // windowDC draws on the control; clipBox is the part to repaint.
    virtual void OnPaint(CDC& windowDC, const CRect& clipBox) = 0;
    virtual void OnSize() {}
    virtual void OnCreate() {}

private:
    class Window;
    struct Handle;  // the implementation's hold on the window
    std::unique_ptr<Handle> m_wnd;
};
