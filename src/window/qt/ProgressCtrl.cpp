#include "ProgressCtrl.h"

#include <QPaintEvent>
#include <QPainter>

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
        m_owner->OnPaint(painter, event->rect());
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_owner->OnSize();
    }

private:
    CProgressCtrl* m_owner;
};

CProgressCtrl::~CProgressCtrl()
{
    delete m_wnd.data();
}

bool CProgressCtrl::Create(unsigned style, const QRect& rect, QWidget* parent, int id)
{
    if (m_wnd != nullptr || parent == nullptr)
        return false;
    m_wnd = new Window(this, parent);
    m_wnd->setObjectName(QStringLiteral("item%1").arg(id));
    m_wnd->setGeometry(rect);
    OnCreate();
    if (style & WS_VISIBLE)
        m_wnd->show();
    return true;
}

QRect CProgressCtrl::GetClientRect() const
{
    return m_wnd != nullptr ? m_wnd->rect() : QRect();
}

void CProgressCtrl::Invalidate()
{
    if (m_wnd != nullptr)
        m_wnd->update();
}

void CProgressCtrl::RedrawWindow()
{
    if (m_wnd != nullptr)
        m_wnd->repaint();
}
