// The device context over Qt: which pixels each drawing call touches, the
// off-screen bitmap with its window origin, clipping and text placement.
#include "window/DeviceContext.h"
#include "DeviceContextCases.h"
#include "window/qt/QtDeviceContext.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace device_context_cases;

// CPaintDC draws through a painter on a white RGB32 image, so untouched pixels read as white.
QImage Draw(int width, int height, const std::function<void(CDC&)>& draw)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CPaintDC dc(painter);
    draw(dc);
    return image;
}

Picture PictureOf(const QImage& image)
{
    // Format_RGB32 pixels carry an 0xFF alpha byte, which is masked off to leave 0xRRGGBB.
    return device_context_cases::PictureOf(image.width(), image.height(),
                                           [&](int x, int y) { return unsigned(image.pixel(x, y)) & 0xFFFFFF; });
}

class Drawing : public ::testing::TestWithParam<DrawingCase> {};

TEST_P(Drawing, TouchesExactlyThesePixels)
{
    EXPECT_EQ(PictureOf(Draw(6, 5, GetParam().draw)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DeviceContext, Drawing, ::testing::ValuesIn(DrawingCases()), NameOf{});

TEST(DeviceContext, WithoutASurfaceNothingIsDrawnOrCopied)
{
    // A CDC with no surface ignores drawing, and BitBlt returns false whether that CDC or a null
    // pointer is the source or the target.
    const QImage image = Draw(6, 5, [](CDC& dc) {
        CDC none;
        none.FillSolidRect(CRect(0, 0, 6, 5), kRed);
        none.DrawText("x", CRect(0, 0, 6, 5), DT_SINGLELINE);
        EXPECT_FALSE(none.BitBlt(0, 0, 1, 1, &dc, 0, 0));
        EXPECT_FALSE(dc.BitBlt(0, 0, 6, 5, &none, 0, 0));
        EXPECT_FALSE(dc.BitBlt(0, 0, 6, 5, nullptr, 0, 0));
    });
    // The image must stay entirely white: five rows of six dots.
    EXPECT_EQ(PictureOf(image), Picture(5, "......"));
}

TEST(DeviceContext, SetTextColorReturnsTheOldColour)
{
    Draw(1, 1, [](CDC& dc) {
        // The first call returns black, the starting text colour.
        EXPECT_EQ(dc.SetTextColor(kRed), RGB(0, 0, 0));
        EXPECT_EQ(dc.SetTextColor(kBlue), kRed);
    });
}

// Whether a pixel is the ink, or the ink blended into white (smoothed edges).
bool InkOnWhite(QRgb pixel, QRgb ink)
{
    // Channels where the ink is 255 must stay at 255. Channels where the ink is 0 must all share
    // one blend value. For blue ink, (128,128,255) passes and (128,100,255) fails. Channels with
    // any other ink value are not checked.
    const int channels[3][2] = {{qRed(pixel), qRed(ink)}, {qGreen(pixel), qGreen(ink)}, {qBlue(pixel), qBlue(ink)}};
    int blend = -1;
    for (const auto& c : channels) {
        if (c[1] == 255 && c[0] != 255)
            return false;
        if (c[1] == 0 && blend >= 0 && c[0] != blend)
            return false;
        if (c[1] == 0)
            blend = c[0];
    }
    return true;
}

// Where the text's pixels lie: the box around every pixel that is not white.
struct InkBox {
    // The start values let the first pixel set every bound through min and max. A right of -1
    // means no pixel was found.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
    bool Empty() const { return right < 0; }
};

InkBox InkOf(const QImage& image, QRgb ink)
{
    InkBox box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                EXPECT_TRUE(InkOnWhite(image.pixel(x, y), ink)) << "text in the text colour only, at " << x << "," << y;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            }
    return box;
}

struct Placement {
    std::string name;
    unsigned format;
    bool centredAcross;
    bool centredDown;
};

void PrintTo(const Placement& row, std::ostream* out)
{
    *out << row.name;
}

class TextPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(TextPlacement, InTheRectangle)
{
    // A 100 x 40 rectangle inside a 120 x 50 image, with room around it for stray ink to show.
    const CRect rect(10, 4, 110, 44);
    const QImage image = Draw(120, 50, [&](CDC& dc) {
        dc.SetTextColor(kBlue);
        dc.DrawText("Hx", rect, GetParam().format);
    });
    const InkBox ink = InkOf(image, qRgb(0, 0, 255));
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.left, rect.left);
    EXPECT_LT(ink.right, rect.right);
    EXPECT_GE(ink.top, rect.top);
    EXPECT_LT(ink.bottom, rect.bottom);
    // Gaps are measured to the last pixel inside the rectangle, because right and bottom are
    // exclusive.
    const int leftGap = ink.left - rect.left, rightGap = rect.right - 1 - ink.right;
    const int topGap = ink.top - rect.top, bottomGap = rect.bottom - 1 - ink.bottom;
    // Centring allows 4 pixels of difference across and 8 down, for font metrics. The top-aligned
    // case only needs the top gap under half the bottom gap.
    if (GetParam().centredAcross)
        EXPECT_LE(std::abs(leftGap - rightGap), 4) << leftGap << " vs " << rightGap;
    else
        EXPECT_LT(leftGap, 4) << "at the left";
    if (GetParam().centredDown)
        EXPECT_LE(std::abs(topGap - bottomGap), 8) << topGap << " vs " << bottomGap;
    else
        EXPECT_LT(topGap, bottomGap / 2) << "at the top";
}

INSTANTIATE_TEST_SUITE_P(DeviceContext, TextPlacement,
                         ::testing::Values(Placement{"Centred", DT_CENTER | DT_VCENTER | DT_SINGLELINE, true, true},
                                           Placement{"CentredAcrossOnly", DT_CENTER | DT_SINGLELINE, true, false},
                                           Placement{"TopLeft", DT_SINGLELINE, false, false}),
                         NameOf{});

TEST(DeviceContext, TextIsClippedToTheClipRectangle)
{
    auto inkRight = [](bool clipped) {
        const QImage image = Draw(120, 30, [clipped](CDC& dc) {
            dc.SetTextColor(kRed);
            if (clipped)
                dc.SelectClipRect(CRect(0, 0, 60, 30));
            // Twelve centred H's span well past the middle of the 120-pixel width.
            dc.DrawText("HHHHHHHHHHHH", CRect(0, 0, 120, 30), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        });
        return InkOf(image, qRgb(255, 0, 0)).right;
    };
    EXPECT_GT(inkRight(false), 70) << "the text reaches past the clip's edge";
    const int clipped = inkRight(true);
    EXPECT_LT(clipped, 60) << "nothing right of the clip";
    EXPECT_GT(clipped, 50) << "but the text up to it";
}

TEST(DeviceContext, AmpersandMarksAMnemonicAndIsNotDrawn)
{
    auto ink = [](const char* text) {
        const QImage image = Draw(80, 30, [text](CDC& dc) {
            dc.SetTextColor(kBlue);
            dc.DrawText(text, CRect(0, 0, 80, 30), DT_SINGLELINE);
        });
        return InkOf(image, qRgb(0, 0, 255));
    };
    // The underline under the mnemonic letter pushes the ink's bottom lower, while its left and
    // right edges match the plain letter.
    const InkBox plain = ink("A"), marked = ink("&A");
    EXPECT_EQ(marked.left, plain.left) << "no '&' drawn before the letter";
    EXPECT_EQ(marked.right, plain.right) << "no '&' drawn before the letter";
    EXPECT_GT(marked.bottom, plain.bottom) << "the letter is underlined";
    // A doubled ampersand draws one literal ampersand.
    EXPECT_FALSE(ink("&&").Empty()) << "a doubled '&' draws one";
    EXPECT_TRUE(ink("&").Empty()) << "a lone '&' marks nothing and draws nothing";
}

}  // namespace
