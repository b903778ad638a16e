// The window layer's plain types: window handles, rectangles and sizes in the
// framework's habit (right and bottom lie just outside the rectangle).
#pragma once

// A window of the layer, opaque to the code that holds it. Declared as the
// Win32 headers declare theirs, so on Windows it is the system's handle.
struct HWND__;
using HWND = HWND__*;

struct CSize {
    int cx = 0;
    int cy = 0;
    friend constexpr bool operator==(const CSize&, const CSize&) = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr CSize Size() const { return {Width(), Height()}; }
    constexpr bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }

    constexpr void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Moves every edge inwards: x from the sides, y from top and bottom.
    constexpr void DeflateRect(int x, int y)
    {
        left += x;
        right -= x;
        top += y;
        bottom -= y;
    }

    friend constexpr bool operator==(const CRect&, const CRect&) = default;
};
