// The device context over GDI: a window's HDC lent for one paint, or a memory
// DC of our own with a bitmap like the target's for an off-screen surface.
#include "GdiDeviceContext.h"

#include "platform/win32/Utf16.h"

// Either owns a memory DC with its bitmap selected in, or borrows a lent DC. The destructor tells
// the two apart by whether bitmap is set.
struct CDC::Surface {
    HDC dc = nullptr;
    int savedState = 0;          // a lent DC's state, given back at the end
    HBITMAP bitmap = nullptr;    // an off-screen DC's pixels
    HGDIOBJ oldBitmap = nullptr;

    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface()
    {
        if (bitmap != nullptr) {
            // Our bitmap is swapped out for the DC's original one before it is deleted, because
            // GDI will not delete a bitmap that is still selected into a DC.
            SelectObject(dc, oldBitmap);
            DeleteObject(bitmap);
            DeleteDC(dc);
        } else if (dc != nullptr && savedState != 0) {
            // A lent DC is never deleted here; only its saved state is restored. A savedState of 0
            // means SaveDC failed, so there is nothing to restore.
            RestoreDC(dc, savedState);
        }
    }
};

namespace {

std::unique_ptr<CDC::Surface> LendDc(HDC dc)
{
    auto surface = std::make_unique<CDC::Surface>();
    surface->dc = dc;
    surface->savedState = SaveDC(dc);
    return surface;
}

RECT ToRect(const CRect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

void Fill(HDC dc, const RECT& r, COLORREF color)
{
    SetBkColor(dc, color);
    // ETO_OPAQUE with no characters fills r with the background colour. The new background colour
    // stays set on the DC afterwards.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

}  // namespace

CPaintDC::CPaintDC(HDC dc) : CDC(LendDc(dc)) {}

CDC::CDC() = default;

CDC::CDC(std::unique_ptr<Surface> surface) : m_surface(std::move(surface)) {}

CDC::~CDC() = default;

bool CDC::CreateCompatibleDC(CDC* target, const CSize& size)
{
    // Without a target surface, the new DC and bitmap are modelled on the screen. The screen DC is
    // borrowed only until both exist.
    HDC like = target != nullptr && target->m_surface != nullptr ? target->m_surface->dc : nullptr;
    HDC screen = like == nullptr ? GetDC(nullptr) : nullptr;
    auto surface = std::make_unique<Surface>();
    m_textColor = RGB(0, 0, 0);
    surface->dc = ::CreateCompatibleDC(like != nullptr ? like : screen);
    // A bitmap has at least one pixel: an empty one cannot be drawn on.
    if (surface->dc != nullptr)
        surface->bitmap = CreateCompatibleBitmap(like != nullptr ? like : screen, size.cx > 0 ? size.cx : 1,
                                                 size.cy > 0 ? size.cy : 1);
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    // On failure any previous surface is dropped too, so the DC is left with nothing to draw on.
    if (surface->bitmap == nullptr) {
        if (surface->dc != nullptr)
            DeleteDC(surface->dc);
        surface->dc = nullptr;
        m_surface.reset();
        return false;
    }
    // The DC's original bitmap is kept so the destructor can select it back.
    surface->oldBitmap = SelectObject(surface->dc, surface->bitmap);
    m_surface = std::move(surface);
    return true;
}

void CDC::SetWindowOrg(int x, int y)
{
    if (m_surface != nullptr)
        SetWindowOrgEx(m_surface->dc, x, y, nullptr);
}

void CDC::SelectFontOf(HWND window)
{
    if (m_surface == nullptr || window == nullptr)
        return;
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    // A null WM_GETFONT result means the window uses the system font, so the stock GUI font stands
    // in for it.
    SelectObject(m_surface->dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color)
{
    if (m_surface != nullptr)
        Fill(m_surface->dc, ToRect(rect), color);
}

void CDC::Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    if (m_surface == nullptr || r.IsRectEmpty())
        return;
    HDC dc = m_surface->dc;
    // Example r=(0,0,10,5): top row x 0..9 and left column y 0..4 get topLeft; right column x
    // 9..10 over y 0..5 and bottom row y 4..5 get bottomRight, so both far corners take
    // bottomRight.
    Fill(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

void CDC::DrawText(const std::string& text, const CRect& rect, unsigned format)
{
    if (m_surface == nullptr)
        return;
    HDC dc = m_surface->dc;
    // Transparent mode keeps text from painting over fills with the background colour Fill left on
    // the DC.
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, m_textColor);
    RECT r = ToRect(rect);
    const std::wstring wide = Widen(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, format);
}

void CDC::SelectClipRect(const CRect& rect)
{
    if (m_surface == nullptr)
        return;
    // The clip is reset first, so successive calls replace each other rather than narrowing the
    // previous clip.
    SelectClipRgn(m_surface->dc, nullptr);
    IntersectClipRect(m_surface->dc, rect.left, rect.top, rect.right, rect.bottom);
}

void CDC::RemoveClip()
{
    if (m_surface != nullptr)
        SelectClipRgn(m_surface->dc, nullptr);
}

bool CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc)
{
    Surface* from = source != nullptr ? source->m_surface.get() : nullptr;
    // Both this DC and the source need a surface; otherwise nothing is copied and the result is
    // false.
    if (m_surface == nullptr || from == nullptr)
        return false;
    return ::BitBlt(m_surface->dc, x, y, width, height, from->dc, xSrc, ySrc, SRCCOPY) != FALSE;
}
