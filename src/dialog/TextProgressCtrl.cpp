#include "TextProgressCtrl.h"

#include "QtColor.h"

#include <QWidget>

CProgressMemDC::CProgressMemDC(QPainter& target, const QRect& clipBox)
    : m_target(target), m_clipBox(clipBox), m_bitmap(clipBox.size().expandedTo(QSize(1, 1)))
{
    m_painter.begin(&m_bitmap);
    m_painter.translate(-clipBox.topLeft());
}

CProgressMemDC::~CProgressMemDC()
{
    m_painter.end();
    m_target.drawPixmap(m_clipBox.topLeft(), m_bitmap);
}

CTextProgressCtrl::CTextProgressCtrl()
    : m_barColor(GetSysColor(COLOR_HIGHLIGHT)),
      m_trackColor(GetSysColor(COLOR_WINDOW)),
      m_trackTextColor(GetSysColor(COLOR_HIGHLIGHT)),
      m_barTextColor(GetSysColor(COLOR_WINDOW))
{
}

CTextProgressCtrl::~CTextProgressCtrl() = default;

double CTextProgressCtrl::Fraction() const
{
    return double(m_position - m_lower) / double(m_upper - m_lower);
}

void CTextProgressCtrl::SetText(const QString& text)
{
    m_text = text;
    Invalidate();
}

void CTextProgressCtrl::SetTextMode(std::uint8_t mode)
{
    const bool changed = mode != m_textMode;
    m_textMode = mode;
    if (changed)
        Invalidate();
}

int CTextProgressCtrl::SetPos(int position)
{
    const int old = m_position;
    m_position = position;
    if (GetSafeHwnd() == nullptr)
        return -1;
    // An empty or reversed range paints nothing; its fraction is no number.
    const int width = m_lower < m_upper ? int(Fraction() * double(GetClientRect().width())) : 0;
    if (width != m_lastBarWidth) {
        m_lastBarWidth = width;
        RedrawWindow();
    }
    return old;
}

void CTextProgressCtrl::SetBarRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

QString CTextProgressCtrl::PaintedString() const
{
    switch (m_textMode) {
    case TextOnly:
        return m_text;
    case TextWithPercent: {
        // The true percentage of the position, in integers: a double product
        // truncated would show 28% for position 29.
        const long long span = (long long)m_upper - m_lower;
        const long long percent = span != 0 ? ((long long)m_position - m_lower) * 100 / span : 0;
        return m_text + QString::asprintf("%lld%%", percent);
    }
    default:
        return QString();
    }
}

void CTextProgressCtrl::OnPaint(QPainter& windowPainter, const QRect& clipBox)
{
    if (m_lower >= m_upper)
        return;
    const QRect client = GetClientRect();
    const double f = Fraction();

    CProgressMemDC mem(windowPainter, clipBox);
    QPainter& dc = mem.dc();

    // White frame, then the ring between frame and bar in the track colour so
    // the new bitmap never shows through.
    dc.fillRect(client, Qt::white);
    dc.fillRect(client.adjusted(1, 1, -1, -1), ToQColor(m_trackColor));

    const QRect inner = client.adjusted(2, 2, -2, -2);
    QRect bar = inner;
    bar.setRight(inner.left() + int(double(inner.width()) * f) - 1);
    QRect track = inner;
    track.setLeft(bar.right() + 1);
    dc.fillRect(bar, ToQColor(m_barColor));
    dc.fillRect(track, ToQColor(m_trackColor));

    if (m_textMode == TextHidden)
        return;
    const QString text = PaintedString();
    if (QWidget* parent = GetSafeHwnd()->parentWidget())
        dc.setFont(parent->font());
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    dc.setClipRect(bar);
    dc.setPen(ToQColor(m_barTextColor));
    dc.drawText(inner, flags, text);
    dc.setClipRect(track);
    dc.setPen(ToQColor(m_trackTextColor));
    dc.drawText(inner, flags, text);
    dc.setClipping(false);
}
