// Our progress-bar control base: a child window whose painting, sizing and
// background erasing are handed to virtual members of the control object, so
// that a derived control can paint all of it itself.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QPaintEvent;
class QPainter;

constexpr unsigned WS_CHILD = 0x40000000;
constexpr unsigned WS_VISIBLE = 0x10000000;

class CProgressCtrl {
public:
    CProgressCtrl() = default;
    virtual ~CProgressCtrl();
    CProgressCtrl(const CProgressCtrl&) = delete;
    CProgressCtrl& operator=(const CProgressCtrl&) = delete;

    // Creates the child window in rect (parent's client coordinates).
    bool Create(unsigned style, const QRect& rect, QWidget* parent, int id);

    QWidget* GetSafeHwnd() const { return m_wnd.data(); }
    QRect GetClientRect() const;
    void Invalidate();    // repaint at the next paint
    void RedrawWindow();  // invalidate and paint now

protected:
    virtual bool OnEraseBkgnd() { return false; }
    virtual void OnPaint(QPainter& windowPainter, const QRect& clipBox) = 0;
    virtual void OnSize() {}
    virtual void OnCreate() {}

private:
    class Window;
    QPointer<QWidget> m_wnd;
};
