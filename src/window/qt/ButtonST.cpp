#include "ButtonST.h"

#include "Dialog.h"
#include "QtColor.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

CButtonST::~CButtonST()
{
    if (m_button != nullptr)
        m_button->removeEventFilter(this);
}

bool CButtonST::SubclassDlgItem(int id, CDialog* parent)
{
    auto* button = qobject_cast<QPushButton*>(parent != nullptr ? parent->GetDlgItem(id) : nullptr);
    if (button == nullptr || m_button != nullptr)
        return false;
    m_button = button;
    button->setAttribute(Qt::WA_Hover);
    button->setAttribute(Qt::WA_OpaquePaintEvent);
    button->installEventFilter(this);
    button->update();
    return true;
}

void CButtonST::SetActiveTextColor(COLORREF color)
{
    m_activeText = color;
    if (m_button != nullptr)
        m_button->update();
}

void CButtonST::SetInactiveTextColor(COLORREF color)
{
    m_inactiveText = color;
    if (m_button != nullptr)
        m_button->update();
}

bool CButtonST::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_button)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        DrawItem();
        return true;  // ours alone: the style's own drawing never runs
    case QEvent::Enter:
    case QEvent::HoverEnter:
        m_hot = true;
        m_button->update();
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        m_hot = false;
        m_button->update();
        break;
    case QEvent::EnabledChange:
        m_button->update();
        break;
    default:
        break;
    }
    return false;
}

// Draws face, edge and caption into an off-screen pixmap and copies it in one go.
void CButtonST::DrawItem()
{
    QPushButton* button = m_button.data();
    const QRect r = button->rect();
    const bool pressed = button->isDown();
    const bool enabled = button->isEnabled();

    QPixmap surface(r.size());
    {
        QPainter p(&surface);
        p.fillRect(r, ToQColor(GetSysColor(COLOR_BTNFACE)));

        const QColor light = ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        const QColor shadow = ToQColor(GetSysColor(COLOR_BTNSHADOW));
        const QRect edge = r.adjusted(0, 0, -1, -1);
        if (pressed || (m_hot && enabled)) {
            // Raised while hovered, sunken while pressed.
            const QColor topLeft = pressed ? shadow : light;
            const QColor bottomRight = pressed ? light : shadow;
            p.setPen(topLeft);
            p.drawLine(edge.topLeft(), edge.topRight());
            p.drawLine(edge.topLeft(), edge.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(edge.bottomLeft(), edge.bottomRight());
            p.drawLine(edge.topRight(), edge.bottomRight());
        } else {
            p.setPen(shadow);
            p.drawRect(edge);
        }

        p.setFont(button->font());
        QRect textRect = r;
        if (pressed)
            textRect.translate(1, 1);
        const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        if (!enabled) {
            // Embossed: a highlight copy one pixel down-right under a shadow copy.
            p.setPen(light);
            p.drawText(textRect.translated(1, 1), flags, button->text());
            p.setPen(shadow);
            p.drawText(textRect, flags, button->text());
        } else {
            p.setPen(ToQColor((m_hot || pressed) ? m_activeText : m_inactiveText));
            p.drawText(textRect, flags, button->text());
        }
    }
    QPainter window(button);
    window.drawPixmap(0, 0, surface);
}
