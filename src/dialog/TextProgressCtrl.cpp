// The status line: its off-screen painting, and when it repaints.
#include "TextProgressCtrl.h"

// The bitmap covers only the clip box, so the origin is moved to its top-left corner: drawing at
// window point (clipBox.left, clipBox.top) lands on the bitmap's first pixel, and OnPaint can draw
// in window coordinates.
CProgressMemDC::CProgressMemDC(CDC& target, const CRect& clipBox) : m_target(target), m_clipBox(clipBox)
{
    CreateCompatibleDC(&target, clipBox.Size());
    SetWindowOrg(clipBox.left, clipBox.top);
}

CProgressMemDC::~CProgressMemDC()
{
    // Copies the finished picture to the same rectangle of the window in one block, so frame, bar
    // and text appear together rather than one after another.
    m_target.BitBlt(m_clipBox.left, m_clipBox.top, m_clipBox.Width(), m_clipBox.Height(), this, m_clipBox.left,
                    m_clipBox.top);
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

void CTextProgressCtrl::SetText(const std::string& text)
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
    const int width = m_lower < m_upper ? int(Fraction() * double(GetClientRect().Width())) : 0;
    // Repaints only when the bar's pixel width changes: with range 0..1000 on a 200-pixel client,
    // positions 500 and 502 both give width 100 and cause no redraw. OnSize sets the width to -1
    // so the next call repaints.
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

std::string CTextProgressCtrl::PaintedString() const
{
    switch (m_textMode) {
    case TextOnly:
        return m_text;
    case TextWithPercent: {
        // The true percentage of the position, in integers: a double product
        // truncated would show 28% for position 29.
        const long long span = (long long)m_upper - m_lower;
        const long long percent = span != 0 ? ((long long)m_position - m_lower) * 100 / span : 0;
        return m_text + std::to_string(percent) + "%";
    }
    default:
        return std::string();
    }
}

void CTextProgressCtrl::OnPaint(CDC& windowDC, const CRect& clipBox)
{
    // With an empty or reversed range nothing is drawn at all, and since background erasing is
    // skipped the window keeps what it showed before.
    if (m_lower >= m_upper)
        return;
    const CRect client = GetClientRect();
    const double f = Fraction();

    CProgressMemDC dc(windowDC, clipBox);

    // White frame, then the ring between frame and bar in the track colour so
    // the new bitmap never shows through.
    CRect ring = client;
    ring.DeflateRect(1, 1);
    dc.FillSolidRect(client, RGB(255, 255, 255));
    dc.FillSolidRect(ring, m_trackColor);

    CRect inner = client;
    inner.DeflateRect(2, 2);
    CRect bar = inner;
    // Inner width 196 at fraction 0.5 gives a 98-pixel bar; the track starts where the bar ends,
    // so the two fill the inner rectangle with no gap.
    bar.right = inner.left + int(double(inner.Width()) * f);
    CRect track = inner;
    track.left = bar.right;
    dc.FillSolidRect(bar, m_barColor);
    dc.FillSolidRect(track, m_trackColor);

    if (m_textMode == TextHidden)
        return;
    const std::string text = PaintedString();
    if (HWND parent = GetParent())
        dc.SelectFontOf(parent);
    const unsigned format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // The text is drawn twice over the same rectangle, clipped once to the bar and once to the
    // track, so a character on the boundary is split between the two colours.
    dc.SelectClipRect(bar);
    dc.SetTextColor(m_barTextColor);
    dc.DrawText(text, inner, format);
    dc.SelectClipRect(track);
    dc.SetTextColor(m_trackTextColor);
    dc.DrawText(text, inner, format);
    dc.RemoveClip();
}
