// The status-and-progress control: what it paints and when it repaints.
#include "dialog/TextProgressCtrl.h"

#include "window/qt/QtTypes.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A fixed grey for the track, so track pixels can be recognised by exact value.
constexpr COLORREF kTrack = RGB(200, 200, 200);

// Splits a COLORREF into channels to compare it with image pixels.
QRgb Rgb(COLORREF c)
{
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Counts paint events on the watched widget; it returns false so each paint still happens.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class ProgressCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(400, 100);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(14);
        parent.setFont(font);
        // The rectangle from (10, 10) to (214, 34) gives a 204 by 24 client area, the width the
        // bar tests count from.
        ASSERT_TRUE(ctrl.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 214, 34), HwndOf(&parent), 1029));
        ctrl.SetTrackColor(kTrack);
        parent.show();
        Settle();
        // Installed after Settle, so the first paints of the shown window are not counted.
        Window()->installEventFilter(&counter);
    }

    // Lets pending paints happen, then starts counting afresh.
    void Settle()
    {
        // Flushes posted UpdateRequest events between two processing rounds, so repaints queued by
        // update() actually run.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QApplication::processEvents();
        counter.paints = 0;
    }
    // Same as Settle, but returns the paints counted since the last reset instead of clearing
    // them.
    int PaintsAfterEvents()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QApplication::processEvents();
        return counter.paints;
    }

    QImage Render()
    {
        QImage image(Window()->size(), QImage::Format_RGB32);
        // Filled black first, so pixels the control leaves unpainted stay black and can be
        // detected.
        image.fill(Qt::black);
        Window()->render(&image);
        return image;
    }

    QWidget* Window() const { return WidgetOf(ctrl.GetSafeHwnd()); }

    QWidget parent;
    CTextProgressCtrl ctrl;
    PaintCounter counter;
};

TEST(ProgressCtrlDefaults, InitialValuesAndNoWindow)
{
    CTextProgressCtrl ctrl;
    EXPECT_EQ(ctrl.GetPos(), 0);
    EXPECT_EQ(ctrl.GetTextMode(), TextWithPercent);
    EXPECT_EQ(ctrl.GetTrackTextColor(), GetSysColor(COLOR_HIGHLIGHT));
    // Without a window, SetPos reports -1, yet it still stores the position.
    EXPECT_EQ(ctrl.SetPos(40), -1) << "no window yet";
    EXPECT_EQ(ctrl.GetPos(), 40) << "the position is kept anyway";
    ctrl.SetTextMode(TextOnly);
    EXPECT_EQ(ctrl.GetTextMode(), TextOnly);
}

// Pixel layout: the frame is at x 0 and w - 1, a one-pixel ring at 1, and the inner area from 2,
// 200 pixels wide (204 - 4); position 50 of 0..100 makes x 2 to 101 bar and x 102 onward track.
TEST_F(ProgressCtrlTest, PaintsFrameBarTrackAndTextInTheColourOfEachSide)
{
    ctrl.SetBarRange(0, 100);
    ctrl.SetTrackTextColor(RGB(255, 0, 0));
    // A long text, so it spans both the bar and the track.
    ctrl.SetText("固件固件固件固件固件固件固件固件固件固件");
    ctrl.SetTextMode(TextOnly);
    ctrl.SetPos(50);
    const QImage img = Render();
    const int w = img.width(), h = img.height();
    // White one-pixel frame on all four edges.
    for (QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(w / 2, 0)})
        EXPECT_EQ(img.pixel(p), qRgb(255, 255, 255));
    // Bar fill on the left corner of the inner rectangle, track fill on the right.
    const QRgb bar = Rgb(GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(img.pixel(2, 2), bar);
    EXPECT_EQ(img.pixel(w - 3, h - 3), Rgb(kTrack));
    // Inner width 200: the bar ends after 100 pixels.
    EXPECT_EQ(img.pixel(2 + 99, 2), bar);
    EXPECT_EQ(img.pixel(2 + 100, 2), Rgb(kTrack));
    // The ring between frame and bar is filled, never left as it was.
    EXPECT_EQ(img.pixel(1, h / 2), Rgb(kTrack));
    // The text: window colour over the bar, red over the track.
    bool barText = false, trackText = false, wrongSide = false;
    // Only the inner area is scanned, so frame and ring pixels do not count as text.
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < w - 2; ++x) {
            const QRgb c = img.pixel(x, y);
            const bool onBar = x < 2 + 100;
            barText |= onBar && c == Rgb(GetSysColor(COLOR_WINDOW));
            trackText |= !onBar && c == qRgb(255, 0, 0);
            wrongSide |= onBar && c == qRgb(255, 0, 0);
        }
    }
    EXPECT_TRUE(barText);
    EXPECT_TRUE(trackText);
    EXPECT_FALSE(wrongSide);
}

TEST_F(ProgressCtrlTest, FullAndEmptyBar)
{
    ctrl.SetPos(100);
    QImage img = Render();
    // Position 100 fills the inner area up to its right edge.
    EXPECT_EQ(img.pixel(img.width() - 3, 2), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    ctrl.SetPos(0);
    img = Render();
    EXPECT_EQ(img.pixel(2, 2), Rgb(kTrack));
}

TEST_F(ProgressCtrlTest, ReversedRangePaintsNothing)
{
    // Equal bounds leave a range of zero width.
    ctrl.SetBarRange(100, 100);
    EXPECT_EQ(ctrl.SetPos(5), 0) << "an empty range has no bar width, and is no fault";
    const QImage img = Render();
    // Pixel (0, 0) stays the black fill, so not even the frame is painted.
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0)) << "not even the frame";
}

TEST_F(ProgressCtrlTest, PaintedStringByMode)
{
    ctrl.SetText("打印机固件升级中，当前进度：");
    ctrl.SetPos(45);
    ctrl.SetTextMode(TextWithPercent);
    EXPECT_EQ(ctrl.PaintedString(), "打印机固件升级中，当前进度：45%");
    ctrl.SetTextMode(TextOnly);
    EXPECT_EQ(ctrl.PaintedString(), "打印机固件升级中，当前进度：");
    ctrl.SetTextMode(TextHidden);
    EXPECT_EQ(ctrl.PaintedString(), "");
    // 7 is no known mode, so nothing is painted.
    ctrl.SetTextMode(7);
    EXPECT_EQ(ctrl.PaintedString(), "");
}

TEST_F(ProgressCtrlTest, PercentageIsTheTruePercentageOfEveryPosition)
{
    ctrl.SetText("");
    ctrl.SetTextMode(TextWithPercent);
    // The range the fixture leaves is 0..100, so position and percentage are equal at every step.
    for (int pos = 0; pos <= 100; ++pos) {
        ctrl.SetPos(pos);
        EXPECT_EQ(ctrl.PaintedString(), std::to_string(pos) + "%") << pos;
    }
}

// Repaints from SetPos happen inside the call, so the counter is checked without processing any
// events.
TEST_F(ProgressCtrlTest, SetPosRepaintsAtOnceOnlyWhenTheBarWidthChanges)
{
    // Client width 204: positions 50 and 50 give the same width, 51 a new one.
    ctrl.SetPos(50);
    EXPECT_EQ(counter.paints, 1) << "painted before SetPos returns";
    ctrl.SetPos(50);
    EXPECT_EQ(counter.paints, 1);
    ctrl.SetPos(51);
    EXPECT_EQ(counter.paints, 2);
    // A width of 400 px and a range of 1000: positions 500 and 501 share a pixel width.
    ctrl.SetBarRange(0, 1000);
    // The resize changes the client width, so the stored bar width no longer matches and the next
    // SetPos repaints.
    Window()->resize(400, 24);
    Settle();
    ctrl.SetPos(500);
    EXPECT_EQ(counter.paints, 1) << "a resize makes the next SetPos repaint";
    ctrl.SetPos(501);
    EXPECT_EQ(counter.paints, 1);
}

TEST_F(ProgressCtrlTest, ResizeMakesTheSamePositionRepaint)
{
    ctrl.SetPos(30);
    Settle();
    ctrl.SetPos(30);
    // An unchanged position queues nothing either, even once events are processed.
    EXPECT_EQ(PaintsAfterEvents(), 0);
    Window()->resize(300, 24);
    Settle();
    ctrl.SetPos(30);
    EXPECT_EQ(counter.paints, 1);
}

// These repaints are queued, so each is counted only after events: SetText always repaints,
// SetTextMode repaints only on a new mode, and the colour setters never repaint on their own.
TEST_F(ProgressCtrlTest, TextAndModeRepaintRules)
{
    ctrl.SetText("a");
    EXPECT_EQ(PaintsAfterEvents(), 1);
    Settle();
    ctrl.SetText("a");
    EXPECT_EQ(PaintsAfterEvents(), 1) << "the same text repaints";
    Settle();
    ctrl.SetTextMode(ctrl.GetTextMode());
    EXPECT_EQ(PaintsAfterEvents(), 0) << "the same mode does not";
    ctrl.SetTextMode(TextOnly);
    EXPECT_EQ(PaintsAfterEvents(), 1);
    Settle();
    ctrl.SetTrackTextColor(RGB(0, 0, 255));
    ctrl.SetTrackColor(RGB(1, 2, 3));
    EXPECT_EQ(PaintsAfterEvents(), 0) << "a colour alone does not";
}

}  // namespace
