// Our colour values as Qt colours, for the controls that paint themselves.
#pragma once

#include "Color.h"

#include <QColor>

inline QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
