// The dialog base over the Win32 dialog manager, in process: the template's
// controls where our own unit mapping puts them, timers through the map, and
// the close request and Escape routed to OnCancel.
#include "window/Dialog.h"
#include "window/DialogTemplate.h"
#include "window/win32/Win32Api.h"
#include "window/Window.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr int kTemplate = 146;

class CountingDialog : public CDialog {
public:
    CountingDialog() : CDialog(kTemplate) {}
    const MessageMap* GetMessageMap() const override { return &s_map; }

    int cancels = 0;
    int ticks = 0;

protected:
    void OnCancel() override { ++cancels; }
    void OnTick(std::uintptr_t) { ++ticks; }

private:
    static const MessageMapEntry s_entries[];
    static const MessageMap s_map;
};

const MessageMapEntry CountingDialog::s_entries[] = {
    MessageMapEntry::Timer(&CountingDialog::OnTick),
    MessageMapEntry::End(),
};
const MessageMap CountingDialog::s_map = {&CDialog::s_messageMap, CountingDialog::s_entries};

TEST(Win32Dialog, PlacesEveryControlWhereItsDialogUnitsMapTo)
{
    const std::optional<DialogTemplate> t = LoadDialogTemplate(kTemplate);
    ASSERT_TRUE(t);
    CountingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    RECT client{};
    GetClientRect(dialog.GetSafeHwnd(), &client);
    const CRect size = dialog.MapDialogRect(CRect(0, 0, t->size.cx, t->size.cy));
    EXPECT_EQ(client.right, size.Width());
    EXPECT_EQ(client.bottom, size.Height());
    for (const DialogControlTemplate& c : t->controls) {
        EXPECT_EQ(dialog.GetDlgItemRect(c.id), dialog.MapDialogRect(c.rect)) << "control " << c.id;
        EXPECT_EQ(dialog.IsDlgItemEnabled(c.id), !c.disabled) << "control " << c.id;
        EXPECT_EQ(dialog.GetDlgItemText(c.id), c.text) << "control " << c.id;
    }
}

TEST(Win32Dialog, CloseAndEscapeGoToOnCancelAndTheTimerToTheMap)
{
    CountingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.GetSafeHwnd();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(dialog.cancels, 1);
    PostMessageW(dialog.GetDlgItem(1036), WM_KEYDOWN, VK_ESCAPE, 1);
    PumpWaitingMessages(500);
    EXPECT_EQ(dialog.cancels, 2);
    EXPECT_TRUE(IsWindow(window));

    // Timer messages come only when nothing else waits: on a loaded machine
    // the first two may take a while, so wait up to 20 s for them.
    ASSERT_NE(dialog.SetTimer(7, 10), 0u);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialog.ticks < 2 && std::chrono::steady_clock::now() < giveUp)
        PumpWaitingMessages(20);
    EXPECT_GE(dialog.ticks, 2);
    dialog.KillTimer(7);
}

SIZE IconSize(HICON icon)
{
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return {};
    BITMAP bitmap{};
    GetObjectW(info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // A mask without a colour bitmap holds the AND and XOR masks one above the other.
    return {bitmap.bmWidth, info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

// The program's icon (its icon resource 1) is on the window, at the sizes the
// system shows small and big icons in: the taskbar and the window switcher
// take it from there.
TEST(Win32Dialog, CarriesTheProgramsIconSmallAndBig)
{
    CountingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    const struct {
        WPARAM which;
        int width, height;
    } icons[] = {
        {ICON_SMALL, SM_CXSMICON, SM_CYSMICON},
        {ICON_BIG, SM_CXICON, SM_CYICON},
    };
    for (const auto& i : icons) {
        const auto icon = reinterpret_cast<HICON>(SendMessageW(dialog.GetSafeHwnd(), WM_GETICON, i.which, 0));
        ASSERT_NE(icon, nullptr) << "icon " << i.which;
        const SIZE size = IconSize(icon);
        EXPECT_EQ(size.cx, GetSystemMetrics(i.width)) << "icon " << i.which;
        EXPECT_EQ(size.cy, GetSystemMetrics(i.height)) << "icon " << i.which;
    }
}

TEST(Win32Dialog, TextsGoInAndComeOutAsUtf8)
{
    CountingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.SetDlgItemText(1040, "固件 & firmware.bin");
    EXPECT_EQ(dialog.GetDlgItemText(1040), "固件 & firmware.bin");
    dialog.SetWindowText("针式打印机专用工具");
    wchar_t title[64] = {};
    GetWindowTextW(dialog.GetSafeHwnd(), title, 64);
    EXPECT_STREQ(title, L"针式打印机专用工具");
}

}  // namespace
