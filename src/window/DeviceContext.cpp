// The device context's calls that need no drawing system: the text colour it
// keeps for DrawText, and a frame drawn as an edge of one colour.
#include "DeviceContext.h"

#include <utility>

COLORREF CDC::SetTextColor(COLORREF color)
{
    // No surface, no text to colour: nothing is kept until CreateCompatibleDC gives it one.
    if (m_surface == nullptr)
        return RGB(0, 0, 0);
    return std::exchange(m_textColor, color);
}

void CDC::FrameRect(const CRect& rect, COLORREF color)
{
    Draw3dRect(rect, color, color);
}
