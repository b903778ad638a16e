// A drawing surface in the framework's manner: the window being painted, or an
// off-screen bitmap that is drawn on and then copied to a window in one block.
#pragma once

#include "Color.h"
#include "WindowTypes.h"

#include <memory>
#include <string>

// DrawText's placement of the text in its rectangle, with the system's values. An '&' in the text
// underlines the next letter (a mnemonic); "&&" draws one '&'.
enum : unsigned {
    DT_CENTER = 0x01,      // else at the left
    DT_VCENTER = 0x04,     // else at the top
    DT_SINGLELINE = 0x20,  // line breaks are drawn as spaces
};

class CDC {
public:
    struct Surface;  // the implementation's drawing target and state

    CDC();  // no surface yet: CreateCompatibleDC gives it one
    explicit CDC(std::unique_ptr<Surface> surface);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Makes this an off-screen bitmap of size pixels, to be copied to target
    // (or a DC like it) with BitBlt. Its pixels start undefined.
    bool CreateCompatibleDC(CDC* target, const CSize& size);

    // The logical point that lands on the surface's top-left pixel.
    void SetWindowOrg(int x, int y);

    // Text is drawn in the font the window draws its own text in.
    void SelectFontOf(HWND window);
    // Returns the colour it replaces.
    COLORREF SetTextColor(COLORREF color);

    void FillSolidRect(const CRect& rect, COLORREF color);
    // A one-pixel frame on the rectangle's outermost pixels.
    void FrameRect(const CRect& rect, COLORREF color);
    // A one-pixel edge on the rectangle's outermost pixels: top and left in
    // topLeft, right and bottom in bottomRight, which also takes the top-right
    // and bottom-left corners.
    void Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight);
    // Text in the text colour, placed in rect by format (DT_*).
    void DrawText(const std::string& text, const CRect& rect, unsigned format);

    // Confines drawing to rect, in place of any earlier clip, until RemoveClip.
    void SelectClipRect(const CRect& rect);
    void RemoveClip();

    // Copies width x height pixels from source's logical (xSrc, ySrc) to this
    // DC's logical (x, y). An off-screen source is complete once copied: what
    // is drawn on it afterwards starts a new picture on the same bitmap.
    bool BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc);

private:
    std::unique_ptr<Surface> m_surface;
    COLORREF m_textColor = RGB(0, 0, 0);  // for DrawText; black again on every new surface
};
