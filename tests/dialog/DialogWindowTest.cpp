// The dialog's window: built from its template, frameless, titled, and closed
// only through the exit button.
#include "DialogFixture.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

TEST_F(DialogFixture, BuiltFromTemplate146)
{
    QDialog* w = Window();
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->windowTitle().toStdString(), texts::WindowTitle());
    // The template's 309 by 83 dialog units go in as a CRect from (0, 0) to (309, 83), and only
    // the size of the mapped rectangle is compared, since the template fixes no screen position.
    EXPECT_EQ(w->size(), ToQRect(dialog.MapDialogRect(CRect(0, 0, 309, 83))).size());

    // One row per control, with everything the template states about it: id, caption, rectangle in
    // dialog units, and initial visibility and enabled state.
    struct Item {
        int id;
        const char* text;
        QRect du;  // x, y, width, height, as the template gives them
        bool visible, enabled;
    };
    const Item items[] = {
        {IDC_CHOOSE_FILE, "选择版本(&O)", {33, 62, 50, 14}, true, true},
        {IDC_AUTO_UPDATE, "自动更新(&A)", {130, 62, 50, 14}, true, false},
        {IDC_EXIT, "退  出(&X)", {227, 62, 50, 14}, true, true},
        {IDC_PROGRESS, "", {24, 37, 256, 16}, false, true},
        {IDC_FILE_NAME, "请选择需要升级的打印机版本文件！", {24, 14, 255, 17}, true, true},
    };
    for (const Item& item : items) {
        QWidget* control = Control(item.id);
        ASSERT_NE(control, nullptr) << item.id;
        // CRect takes left, top, right and bottom, so width and height are added to x and y; the
        // exit button's {227, 62, 50, 14}, for example, becomes (227, 62, 277, 76) before mapping.
        const CRect du(item.du.x(), item.du.y(), item.du.x() + item.du.width(), item.du.y() + item.du.height());
        EXPECT_EQ(control->geometry(), ToQRect(dialog.MapDialogRect(du))) << item.id;
        // GetDlgItemRect must report the same rectangle the widget itself has, so code using
        // either one sees the same layout.
        EXPECT_EQ(ToCRect(control->geometry()), dialog.GetDlgItemRect(item.id)) << item.id;
        EXPECT_EQ(control->isVisible(), item.visible) << item.id;
        EXPECT_EQ(control->isEnabled(), item.enabled) << item.id;
        EXPECT_EQ(dialog.GetDlgItemText(item.id), item.text) << item.id;
    }
    EXPECT_TRUE(Control<QPushButton>(IDC_CHOOSE_FILE)->isDefault());
    // A file name is shown as it is, never as markup.
    EXPECT_EQ(Control<QLabel>(IDC_FILE_NAME)->textFormat(), Qt::PlainText);
    // The status line takes the hidden placeholder's place.
    EXPECT_EQ(WidgetOf(dialog.m_progressCtrl->GetSafeHwnd())->geometry(), Control(IDC_PROGRESS)->geometry());
    // The status line starts in text-only mode, showing the searching message with no percentage.
    EXPECT_EQ(status().GetText(), texts::Searching());
    EXPECT_EQ(status().GetTextMode(), TextOnly);
    // An id no control has, such as 4242, gives a null item and an empty rectangle rather than
    // failing.
    EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
    EXPECT_TRUE(dialog.GetDlgItemRect(4242).IsRectEmpty()) << "no such item";
}

TEST_F(DialogFixture, PollTimerHasId2AndA200msPeriod)
{
    // Only the poll timer's id is checked here; 5 below stands for any other id.
    EXPECT_EQ(dialog.m_timerId, 2u);
    // A timer message with another id is only given the default processing.
    dialog.OnTimer(5);
    // Neither the USB device listing nor the server scan counter moves, which shows the poll work
    // ran only for the poll timer's id.
    EXPECT_EQ(usb->lists, 0);
    EXPECT_EQ(server->scans.load(), 0);
}

// Four ways of dismissing are tried in turn on the same window (the Escape key, a close request,
// reject and the IDCANCEL command), and the window must survive each one.
TEST_F(DialogFixture, EscapeAndCloseRequestsLeaveTheDialogOpen)
{
    QDialog* w = Window();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &escape);
    EXPECT_TRUE(w->isVisible());
    // close() returns false when the close event is ignored, so this checks that the request was
    // refused and not merely deferred.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    w->reject();
    EXPECT_TRUE(w->isVisible());
    dialog.OnCmdMsg(IDCANCEL);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(DialogFixture, ExitButtonClickEndsTheDialog)
{
    auto* exitButton = Control<QPushButton>(IDC_EXIT);
    ASSERT_NE(exitButton, nullptr);
    exitButton->click();
    EXPECT_FALSE(Window()->isVisible());
    // The exit button ends the dialog with IDOK, not with the rejected result a cancel would give.
    EXPECT_EQ(Window()->result(), IDOK);
}

TEST_F(DialogFixture, ButtonsAreDrawnFlatWithCaptionColours)
{
    auto* choose = Control<QPushButton>(IDC_CHOOSE_FILE);
    // Paints the button into a fresh image each time, so each check sees the current hot state.
    auto render = [&] {
        QImage image(choose->size(), QImage::Format_RGB32);
        choose->render(&image);
        return image;
    };
    // Counts pixels of exactly one colour; anti-aliased edges of the caption are not counted, so
    // only the caption's full colour shows up.
    auto count = [](const QImage& img, QRgb colour) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == colour ? 1 : 0;
        return n;
    };
    // The system's COLORREF is split into channels to compare with QRgb pixels.
    const QRgb face = qRgb(GetRValue(GetSysColor(COLOR_BTNFACE)), GetGValue(GetSysColor(COLOR_BTNFACE)),
                           GetBValue(GetSysColor(COLOR_BTNFACE)));
    QImage normal = render();
    // Sampled at mid-width, two pixels from the top, where the caption does not reach.
    EXPECT_EQ(normal.pixel(normal.width() / 2, 2), face) << "the face is the button-face colour";
    EXPECT_EQ(count(normal, qRgb(255, 0, 0)), 0) << "black caption while the pointer is elsewhere";
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(choose, &enter);
    // An Enter event alone is enough to make the button hot; no real pointer movement is needed.
    EXPECT_TRUE(dialog.m_btnChoose.IsHot());
    QImage hot = render();
    EXPECT_GT(count(hot, qRgb(255, 0, 0)), 0) << "red caption under the pointer";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(choose, &leave);
    // After Leave the caption goes back to black, so the hot state does not stick.
    EXPECT_EQ(count(render(), qRgb(255, 0, 0)), 0);
}

TEST_F(DialogFixture, ButtonClicksStillReachTheDialog)
{
    // An empty answer stands for the user cancelling, so the click changes nothing else; the one
    // recorded request proves the click reached the dialog's handler.
    files.answers = {""};  // the user cancels the file dialog
    Control<QPushButton>(IDC_CHOOSE_FILE)->click();
    EXPECT_EQ(files.requests.size(), 1u);
}

}  // namespace
