// The button kit's colours and drawing, the same on every system: a flat face,
// an edge that rises under the pointer and sinks when pressed, and the caption.
#include "ButtonST.h"

void CButtonST::SetActiveTextColor(COLORREF color)
{
    m_activeText = color;
    Redraw();
}

void CButtonST::SetInactiveTextColor(COLORREF color)
{
    m_inactiveText = color;
    Redraw();
}

void CButtonST::DrawItem(const ButtonDrawItem& item)
{
    const CRect& r = item.rcItem;
    const bool pressed = item.selected;
    const bool enabled = !item.disabled;

    CDC surface;
    surface.CreateCompatibleDC(item.dc, r.Size());
    surface.SetWindowOrg(r.left, r.top);
    surface.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));

    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    if (pressed || (m_hot && enabled)) {
        // Raised while hovered, sunken while pressed; one pixel in from the
        // right and bottom, where the resting frame lies.
        const CRect edge(r.left, r.top, r.right - 1, r.bottom - 1);
        surface.Draw3dRect(edge, pressed ? shadow : light, pressed ? light : shadow);
    } else {
        surface.FrameRect(r, shadow);
    }

    surface.SelectFontOf(item.hwndItem);
    CRect textRect = r;
    if (pressed)
        textRect.OffsetRect(1, 1);
    const unsigned format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (!enabled) {
        // Embossed: a highlight copy one pixel down-right under a shadow copy.
        CRect below = textRect;
        below.OffsetRect(1, 1);
        surface.SetTextColor(light);
        surface.DrawText(item.caption, below, format);
        surface.SetTextColor(shadow);
        surface.DrawText(item.caption, textRect, format);
    } else {
        surface.SetTextColor((m_hot || pressed) ? m_activeText : m_inactiveText);
        surface.DrawText(item.caption, textRect, format);
    }
    item.dc->BitBlt(r.left, r.top, r.Width(), r.Height(), &surface, r.left, r.top);
}
