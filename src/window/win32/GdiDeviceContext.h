// The device context of a window's paint or draw request, over the HDC the
// system hands it.
#pragma once

#include "Win32Api.h"

class CPaintDC : public CDC {
public:
    // Draws on dc, which must outlive this DC; its state is restored when this
    // DC goes.
    explicit CPaintDC(HDC dc);
};
