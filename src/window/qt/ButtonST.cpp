// The button kit over Qt: an event filter on the dialog's QPushButton that
// tracks the pointer and replaces the style's painting with DrawItem.
#include "window/ButtonST.h"

#include "window/Dialog.h"
#include "QtDeviceContext.h"
#include "QtTypes.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

// Event filter that holds the owner and the button. The QPointer turns null when the button is
// destroyed first, so the destructor and Button() never reach a deleted widget.
class CButtonST::Subclass : public QObject {
public:
    Subclass(CButtonST* owner, QPushButton* button) : m_owner(owner), m_button(button)
    {
        // Hover events arrive only with WA_Hover. WA_OpaquePaintEvent lets Qt skip erasing the
        // background, since DrawItem covers the whole rectangle. The update makes the button
        // repaint in the kit's look at once.
        button->setAttribute(Qt::WA_Hover);
        button->setAttribute(Qt::WA_OpaquePaintEvent);
        button->installEventFilter(this);
        button->update();
    }
    ~Subclass() override
    {
        if (m_button != nullptr)
            m_button->removeEventFilter(this);
    }

    QPushButton* Button() const { return m_button.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_button)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            Paint();
            // Returning true here stops the paint event at the filter.
            return true;  // ours alone: the style's own drawing never runs
        case QEvent::Enter:
        case QEvent::HoverEnter:
            m_owner->m_hot = true;
            m_button->update();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            m_owner->m_hot = false;
            m_button->update();
            break;
        // DrawItem reads the enabled state, so a change needs a repaint.
        case QEvent::EnabledChange:
            m_button->update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Paint()
    {
        QPushButton* button = m_button.data();
        // A painter on the widget is valid only inside its paint event. It is lent to the CPaintDC
        // for this one DrawItem call.
        QPainter painter(button);
        CPaintDC dc(painter);
        ButtonDrawItem item;
        item.dc = &dc;
        item.hwndItem = HwndOf(button);
        item.rcItem = ToCRect(button->rect());
        item.selected = button->isDown();
        item.disabled = !button->isEnabled();
        item.caption = button->text().toStdString();
        m_owner->DrawItem(item);
    }

    CButtonST* m_owner;
    QPointer<QPushButton> m_button;
};

CButtonST::CButtonST() = default;

CButtonST::~CButtonST() = default;

bool CButtonST::SubclassDlgItem(int id, CDialog* parent)
{
    auto* button = qobject_cast<QPushButton*>(parent != nullptr ? WidgetOf(parent->GetDlgItem(id)) : nullptr);
    // A second call is refused while the first button still lives. Once that button is gone, a new
    // one may be taken, and the old filter object is destroyed.
    if (button == nullptr || (m_subclass != nullptr && m_subclass->Button() != nullptr))
        return false;
    m_subclass = std::make_unique<Subclass>(this, button);
    return true;
}

void CButtonST::Redraw()
{
    if (QPushButton* button = m_subclass != nullptr ? m_subclass->Button() : nullptr)
        button->update();
}

HWND CButtonST::GetSafeHwnd() const
{
    return m_subclass != nullptr ? HwndOf(m_subclass->Button()) : nullptr;
}
