// The device context of a widget's paint event, over the painter Qt hands it.
#pragma once

#include "window/DeviceContext.h"

class QPainter;

class CPaintDC : public CDC {
public:
    // Draws with painter, which must outlive this DC.
    explicit CPaintDC(QPainter& painter);
};
