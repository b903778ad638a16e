// The device context over GDI, on a bitmap of our own: the same table of
// drawing calls and pixels as the Qt implementation's test, and text in the
// text colour where the format puts it.
// Our headers before the system's (GdiDeviceContext.h brings <windows.h>).
#include "DeviceContextCases.h"
#include "TestSupport.h"

#include "window/win32/GdiDeviceContext.h"

#include <gtest/gtest.h>


namespace {

using namespace device_context_cases;

// A white 32-bit bitmap in a memory DC, drawn on through a lent DC.
class Bitmap {
public:
    Bitmap(int width, int height) : m_width(width), m_height(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
        for (int i = 0; i < width * height; ++i)
            m_bits[i] = 0xFFFFFF;
    }
    ~Bitmap()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    HDC Dc() const { return m_dc; }
    // 0x00RRGGBB
    unsigned At(int x, int y) const
    {
        GdiFlush();
        return m_bits[y * m_width + x] & 0xFFFFFF;
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    unsigned* m_bits = nullptr;
};

Picture Draw(const std::function<void(CDC&)>& draw)
{
    Bitmap bitmap(6, 5);
    {
        CPaintDC dc(bitmap.Dc());
        draw(dc);
    }
    return PictureOf(bitmap.Width(), bitmap.Height(), [&](int x, int y) { return bitmap.At(x, y); });
}

class GdiDrawing : public ::testing::TestWithParam<DrawingCase> {};

TEST_P(GdiDrawing, TouchesExactlyThesePixels)
{
    EXPECT_EQ(Draw(GetParam().draw), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DeviceContext, GdiDrawing, ::testing::ValuesIn(DrawingCases()), NameOf{});

TEST(GdiDeviceContext, WithoutASurfaceNothingIsDrawnOrCopied)
{
    const Picture picture = Draw([](CDC& dc) {
        CDC none;
        none.FillSolidRect(CRect(0, 0, 6, 5), kRed);
        none.DrawText("x", CRect(0, 0, 6, 5), DT_SINGLELINE);
        EXPECT_FALSE(none.BitBlt(0, 0, 1, 1, &dc, 0, 0));
        EXPECT_FALSE(dc.BitBlt(0, 0, 6, 5, &none, 0, 0));
        EXPECT_FALSE(dc.BitBlt(0, 0, 6, 5, nullptr, 0, 0));
    });
    EXPECT_EQ(picture, Picture(5, "......"));
}

// The box around the pixels that are not white; each of them blends the ink
// into white, never another colour.
RECT InkOf(const Bitmap& b, unsigned ink)
{
    RECT box{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const unsigned p = b.At(x, y);
            if (p == 0xFFFFFF)
                continue;
            for (int shift : {0, 8, 16}) {
                if (((ink >> shift) & 0xFF) == 0xFF) {
                    EXPECT_EQ((p >> shift) & 0xFF, 0xFFu) << "not the ink on white at " << x << "," << y;
                }
            }
            box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x),
                   std::max<LONG>(box.bottom, y)};
        }
    return box;
}

TEST(GdiDeviceContext, TextLiesCentredInItsRectangleInTheTextColour)
{
    Bitmap bitmap(120, 40);
    {
        CPaintDC dc(bitmap.Dc());
        dc.SetTextColor(kBlue);
        dc.DrawText("选择版本(&O)", CRect(0, 0, 120, 40), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    const RECT ink = InkOf(bitmap, 0x0000FF);
    ASSERT_GE(ink.right, 0) << "no text drawn";
    EXPECT_LE(std::abs(ink.left - (119 - ink.right)), 3) << "across";
    EXPECT_LE(std::abs(ink.top - (39 - ink.bottom)), 4) << "down";
}

TEST(GdiDeviceContext, TextClippedToTheClipRectangle)
{
    Bitmap bitmap(120, 40);
    {
        CPaintDC dc(bitmap.Dc());
        dc.SelectClipRect(CRect(0, 0, 60, 40));
        dc.SetTextColor(kRed);
        dc.DrawText("打印机固件升级中", CRect(0, 0, 120, 40), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    const RECT ink = InkOf(bitmap, 0xFF0000);
    ASSERT_GE(ink.right, 0);
    EXPECT_LE(ink.right, 59);
    EXPECT_GE(ink.right, 50) << "text up to the clip's edge";
}

}  // namespace
