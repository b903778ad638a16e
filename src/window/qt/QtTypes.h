// Our window handles, rectangles and colours as the Qt objects behind them, for
// the Qt implementation and for the tests that look at it through Qt.
#pragma once

#include "window/Color.h"
#include "window/WindowTypes.h"

#include <QColor>
#include <QRect>
#include <QWidget>

// A handle of this implementation is the widget's address.
inline QWidget* WidgetOf(HWND window)
{
    return reinterpret_cast<QWidget*>(window);
}
inline HWND HwndOf(QWidget* widget)
{
    return reinterpret_cast<HWND>(widget);
}

inline QRect ToQRect(const CRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}
inline CRect ToCRect(const QRect& r)
{
    return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
}

inline QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF FromQColor(const QColor& c)
{
    return RGB(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}
