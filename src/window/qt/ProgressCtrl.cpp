// The progress-control base over Qt: a plain widget whose paint and resize
// events go to the control object.
#include "window/ProgressCtrl.h"

#include "QtDeviceContext.h"
#include "QtTypes.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

// QPointer turns null when Qt deletes the widget, for example together with its parent, so the
// owner never touches a deleted widget.
struct CProgressCtrl::Handle {
    QPointer<QWidget> wnd;
};

// Forwards the widget's paint and resize events to the owning CProgressCtrl, whose OnPaint and
// OnSize do the work.
class CProgressCtrl::Window : public QWidget {
public:
    Window(CProgressCtrl* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        // The control paints every pixel itself: no background erase, so no flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        // The painter is declared first, so it is destroyed after the DC that draws through it.
        CPaintDC dc(painter);
        // event->rect() is only the area that needs repainting, not necessarily the whole control.
        m_owner->OnPaint(dc, ToCRect(event->rect()));
    }
    void resizeEvent(QResizeEvent* event) override
    {
        // The base handler runs first, so OnSize already sees the new size.
        QWidget::resizeEvent(event);
        m_owner->OnSize();
    }

private:
    CProgressCtrl* m_owner;
};

CProgressCtrl::CProgressCtrl() : m_wnd(std::make_unique<Handle>()) {}

CProgressCtrl::~CProgressCtrl()
{
    // If the parent already deleted the widget, data() is null and the delete does nothing.
    delete m_wnd->wnd.data();
}

// Fails if the control already exists or has no parent. The id only names the widget, for example
// "item7". OnCreate runs before the widget is shown, and it stays hidden unless WS_VISIBLE is set.
bool CProgressCtrl::Create(unsigned style, const CRect& rect, HWND parent, int id)
{
    if (m_wnd->wnd != nullptr || parent == nullptr)
        return false;
    QWidget* wnd = new Window(this, WidgetOf(parent));
    m_wnd->wnd = wnd;
    wnd->setObjectName(QStringLiteral("item%1").arg(id));
    wnd->setGeometry(ToQRect(rect));
    OnCreate();
    if (style & WS_VISIBLE)
        wnd->show();
    return true;
}

HWND CProgressCtrl::GetSafeHwnd() const
{
    return HwndOf(m_wnd->wnd.data());
}

HWND CProgressCtrl::GetParent() const
{
    return m_wnd->wnd != nullptr ? HwndOf(m_wnd->wnd->parentWidget()) : nullptr;
}

CRect CProgressCtrl::GetClientRect() const
{
    // rect() has its origin at 0,0, so the result is the control's size, not its position in the
    // parent.
    return m_wnd->wnd != nullptr ? ToCRect(m_wnd->wnd->rect()) : CRect();
}

// update() schedules a paint event. RedrawWindow below uses repaint(), which paints at once.
void CProgressCtrl::Invalidate()
{
    if (m_wnd->wnd != nullptr)
        m_wnd->wnd->update();
}

void CProgressCtrl::RedrawWindow()
{
    if (m_wnd->wnd != nullptr)
        m_wnd->wnd->repaint();
}
