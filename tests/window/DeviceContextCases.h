// Which pixels each drawing call of a device context touches: one table for
// every implementation of CDC, each test drawing it on its own surface.
#pragma once

#include "window/DeviceContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace device_context_cases {

// The three pure colours that the letters 'R', 'G' and 'B' stand for.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A picture as rows of letters: '.' white, 'R' red, 'G' green, 'B' blue.
using Picture = std::vector<std::string>;

// The picture of a surface, from its pixels as 0xRRGGBB; any other colour is '?'.
inline Picture PictureOf(int width, int height, const std::function<unsigned(int x, int y)>& rgbAt)
{
    // Rows run top to bottom and letters left to right, so rows[y][x] is the pixel at (x, y).
    Picture rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            switch (rgbAt(x, y)) {
            case 0xFFFFFF: row += '.'; break;
            case 0xFF0000: row += 'R'; break;
            case 0x00FF00: row += 'G'; break;
            case 0x0000FF: row += 'B'; break;
            // Blended or unexpected colours show as '?', so smoothing or a wrong colour breaks the
            // match.
            default: row += '?'; break;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

struct DrawingCase {
    std::string name;
    std::function<void(CDC&)> draw;
    Picture expected;  // 6 x 5
};

inline void PrintTo(const DrawingCase& row, std::ostream* out)
{
    *out << row.name;
}

// Drawn on a 6 x 5 white surface.
inline std::vector<DrawingCase> DrawingCases()
{
    // Rectangles are half-open. FillSolidRect(1,1,3,3) fills x 1 to 2 and y 1 to 2, and
    // FrameRect(1,1,5,4) draws on x 1 to 4 and y 1 to 3. Draw3dRect gives the top and left edges
    // the first colour. The right and bottom edges, including the top-right and bottom-left
    // corners, take the second colour.
    return {
        DrawingCase{"FillSolidRectLeavesRightAndBottomOut",
                    [](CDC& dc) { dc.FillSolidRect(CRect(1, 1, 3, 3), kRed); },
                    {"......", ".RR...", ".RR...", "......", "......"}},
        DrawingCase{"FrameRectOnTheOutermostPixels",
                    [](CDC& dc) { dc.FrameRect(CRect(1, 1, 5, 4), kRed); },
                    {"......", ".RRRR.", ".R..R.", ".RRRR.", "......"}},
        DrawingCase{"Draw3dRectGivesTheCornersToBottomRight",
                    [](CDC& dc) { dc.Draw3dRect(CRect(1, 1, 5, 4), kGreen, kBlue); },
                    {"......", ".GGGB.", ".G..B.", ".BBBB.", "......"}},
        DrawingCase{"EmptyRectanglesDrawNothing",
                    [](CDC& dc) {
                        // Each of these rectangles has zero width or height.
                        dc.FillSolidRect(CRect(2, 2, 2, 4), kRed);
                        dc.FrameRect(CRect(1, 1, 1, 1), kRed);
                        dc.Draw3dRect(CRect(3, 1, 3, 4), kGreen, kBlue);
                    },
                    {"......", "......", "......", "......", "......"}},
        DrawingCase{"ClipConfinesUntilRemoved",
                    [](CDC& dc) {
                        // The clip keeps x 0 to 2, so the red row shows only there.
                        dc.SelectClipRect(CRect(0, 0, 3, 5));
                        dc.FillSolidRect(CRect(0, 1, 6, 2), kRed);
                        // The new clip replaces the old one rather than intersecting it, so green
                        // appears only at x 4 to 5.
                        dc.SelectClipRect(CRect(4, 0, 6, 5));  // replaces the first clip
                        dc.FillSolidRect(CRect(0, 2, 6, 3), kGreen);
                        dc.RemoveClip();
                        dc.FillSolidRect(CRect(0, 3, 6, 4), kBlue);
                    },
                    {"......", "RRR...", "....GG", "BBBBBB", "......"}},
        DrawingCase{"BitmapCopiedWithItsWindowOrigin",
                    [](CDC& dc) {
                        CDC mem;
                        ASSERT_TRUE(mem.CreateCompatibleDC(&dc, CSize{3, 2}));
                        // Logical (10,20) now maps to the bitmap's pixel (0,0), and BitBlt's
                        // source coordinates are given in logical units.
                        mem.SetWindowOrg(10, 20);
                        mem.FillSolidRect(CRect(10, 20, 13, 22), kRed);
                        mem.FillSolidRect(CRect(12, 21, 13, 22), kBlue);
                        EXPECT_TRUE(dc.BitBlt(2, 1, 3, 2, &mem, 10, 20));
                    },
                    {"......", "..RRR.", "..RRB.", "......", "......"}},
        DrawingCase{"PartOfABitmap",
                    [](CDC& dc) {
                        CDC mem;
                        mem.CreateCompatibleDC(&dc, CSize{3, 2});
                        mem.FillSolidRect(CRect(0, 0, 3, 2), kGreen);
                        mem.FillSolidRect(CRect(2, 1, 3, 2), kBlue);
                        // The source origin (1,1) with size 2 x 1 copies the green at bitmap x 1
                        // and the blue at x 2 to pixels (0,3) and (1,3).
                        dc.BitBlt(0, 3, 2, 1, &mem, 1, 1);
                    },
                    {"......", "......", "......", "GB....", "......"}},
        DrawingCase{"DrawingOnABitmapAfterACopyKeepsItsPixelsAndOrigin",
                    [](CDC& dc) {
                        CDC mem;
                        mem.CreateCompatibleDC(&dc, CSize{2, 2});
                        mem.SetWindowOrg(5, 5);
                        mem.FillSolidRect(CRect(5, 5, 7, 7), kRed);
                        dc.BitBlt(0, 0, 2, 2, &mem, 5, 5);
                        // Logical (6,6) is bitmap pixel (1,1). The bitmap keeps its red and its
                        // origin after the first copy, so the second copy puts blue at (4,3).
                        mem.FillSolidRect(CRect(6, 6, 7, 7), kBlue);
                        dc.BitBlt(3, 2, 2, 2, &mem, 5, 5);
                    },
                    {"RR....", "RR....", "...RR.", "...RB.", "......"}},
        DrawingCase{"AWindowDCWithAnOrigin",
                    [](CDC& dc) {
                        // A window origin of (-1,-2) sends logical (0,0) to pixel (1,2).
                        dc.SetWindowOrg(-1, -2);
                        dc.FillSolidRect(CRect(0, 0, 1, 1), kGreen);
                    },
                    {"......", "......", ".G....", "......", "......"}}
    };
}

}  // namespace device_context_cases
