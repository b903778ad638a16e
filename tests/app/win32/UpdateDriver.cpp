// Runs one update through verdane.exe's dialog as a user would, for the
// end-to-end tests under Wine (tests/integration/wine/WineDialogTest.cpp):
// waits for the printer to be connected, chooses the file through the file
// dialog, presses 自动更新, watches the bar move and the success text appear,
// then leaves with 退出. With --exit-during-update it also presses 退出 while
// the bar moves and checks that the dialog stays. With --applets-missing it
// expects a box instead of an update (the program's applets are not there):
// prints the box's text, closes it, and checks that no update started and
// 自动更新 can be pressed again. Prints what it saw; exit code 0 when
// everything happened.
//   win_dialog_update_driver.exe FILE [--exit-during-update | --applets-missing]
#include "DialogDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kStatus = 1029;
constexpr int kExit = 1030;
constexpr int kAutoUpdate = 1031;
constexpr int kChooseFile = 1036;
constexpr int kFileName = 1040;
constexpr DWORD kUpdateBudgetMs = 300000;

const wchar_t kSuccess[] = L"恭喜您！打印机固件升级成功！";

int Fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    std::fflush(stdout);
    return 1;
}

// The text in a capture as a sequence of glyph-column groups, cropped to the
// rows that hold ink: equal for the same text in the same font whatever its
// colour and place. Ink is what differs clearly from the background, the
// capture's most common colour.
std::vector<std::string> InkShapes(const Pixels& p)
{
    std::vector<std::pair<unsigned, int>> counts;
    for (unsigned c : p.rgb) {
        auto it = std::find_if(counts.begin(), counts.end(), [c](const auto& e) { return e.first == c; });
        if (it == counts.end())
            counts.emplace_back(c, 1);
        else
            ++it->second;
    }
    if (counts.empty())
        return {};
    const unsigned background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    auto ink = [&](int x, int y) {
        const unsigned c = p.At(x, y);
        for (int shift : {0, 8, 16})
            if (std::abs(int((c >> shift) & 0xFF) - int((background >> shift) & 0xFF)) >= 0x60)
                return true;
        return false;
    };
    int top = p.height, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (ink(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    std::vector<std::string> shapes;
    std::string shape;
    for (int x = 0; x <= p.width; ++x) {
        std::string column;
        bool any = false;
        for (int y = top; x < p.width && y <= bottom; ++y) {
            column += ink(x, y) ? '#' : '.';
            any = any || ink(x, y);
        }
        if (any) {
            shape += column + '|';
        } else if (!shape.empty()) {
            shapes.push_back(shape);
            shape.clear();
        }
    }
    return shapes;
}

RECT Inner(RECT r)
{
    InflateRect(&r, -2, -2);
    return r;
}

// The width of the bar, from the left, along the status line's top inner row.
int BarWidth(HWND dialog, const RECT& status)
{
    RECT row = Inner(status);
    row.bottom = row.top + 1;
    const Pixels p = CaptureClient(dialog, row);
    const COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
    const unsigned rgb = (GetRValue(bar) << 16) | (GetGValue(bar) << 8) | GetBValue(bar);
    int width = 0;
    while (width < p.width && p.At(width, 0) == rgb)
        ++width;
    return width;
}

bool ShowsColour(const Pixels& p, unsigned rgb)
{
    return std::find(p.rgb.begin(), p.rgb.end(), rgb) != p.rgb.end();
}

// The success text as the dialog's font draws it: the file-name label,
// which uses the same font on the same background, shows it for a moment.
std::vector<std::string> SuccessShapes(HWND dialog)
{
    HWND label = GetDlgItem(dialog, kFileName);
    const ChildWindow child = VisibleChild(dialog, kFileName);
    SendMessageTimeoutW(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kSuccess), SMTO_ABORTIFHUNG, 5000, nullptr);
    // On a loaded machine the label may be caught half painted: take the
    // shapes only once two captures in a row agree.
    std::vector<std::string> shapes, previous;
    WaitUntil(
        [&] {
            previous = std::move(shapes);
            shapes = InkShapes(CaptureClient(dialog, child.rect));
            return shapes.size() >= 10 && shapes == previous;
        },
        10000);
    SendMessageTimeoutW(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_ABORTIFHUNG, 5000, nullptr);
    return shapes;
}

struct Watch {
    std::vector<int> barWidths;  // each new width seen, in order
    bool exitPressed = false;
    std::size_t widthsAtExit = 0;
    bool aliveAfterExit = false;  // the bar moved on after 退出 was handled
};

// Watches the update until the success text shows or the budget is spent.
bool WatchUpdate(HWND dialog, VerdaneProcess& verdane, const std::vector<std::string>& success, bool pressExit,
                 Watch& watch)
{
    const RECT status = VisibleChild(dialog, kStatus).rect;
    return WaitUntil(
        [&] {
            const int width = BarWidth(dialog, status);
            if (width > 0 && (watch.barWidths.empty() || watch.barWidths.back() != width))
                watch.barWidths.push_back(width);
            // Posted messages come before the next tick's: a bar that moves
            // after the click moved after the dialog had handled it.
            if (pressExit && !watch.exitPressed && width > 0) {
                Click(GetDlgItem(dialog, kExit));
                watch.exitPressed = true;
                watch.widthsAtExit = watch.barWidths.size();
            }
            if (watch.exitPressed && !watch.aliveAfterExit && watch.barWidths.size() > watch.widthsAtExit)
                watch.aliveAfterExit = !verdane.WaitForExit(0) && IsWindow(dialog);
            return InkShapes(CaptureClient(dialog, Inner(status))) == success;
        },
        kUpdateBudgetMs);
}

bool Increasing(const std::vector<int>& widths)
{
    for (std::size_t i = 1; i < widths.size(); ++i)
        if (widths[i] <= widths[i - 1])
            return false;
    return widths.size() >= 2;
}

std::string Utf8(const std::wstring& text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    return utf8;
}

// 自动更新 was pressed without the applets: a box says so, and after it
// nothing runs; the dialog waits for another try.
int ExpectAppletsMissingBox(HWND dialog, VerdaneProcess& verdane)
{
    HWND box = WaitForWindow([&] { return FindOtherDialog(verdane.Id()); }, 30000);
    if (box == nullptr)
        return Fail("no box about the applets");
    std::printf("box: %s\n", Utf8(TextOf(GetDlgItem(box, 0xFFFF))).c_str());
    Click(GetDlgItem(box, IDOK));
    HWND autoUpdate = GetDlgItem(dialog, kAutoUpdate);
    if (!WaitUntil([&] { return FindOtherDialog(verdane.Id()) == nullptr && IsWindowEnabled(autoUpdate); }, 10000))
        return Fail("自动更新 cannot be pressed again after the box");
    Sleep(1000);  // five ticks: an update started would show its bar
    if (BarWidth(dialog, VisibleChild(dialog, kStatus).rect) > 0)
        return Fail("an update started");
    Click(GetDlgItem(dialog, kExit));
    DWORD code = 1;
    if (!verdane.WaitForExit(20000, &code) || code != 0)
        return Fail("退出 did not end the program");
    std::printf("ended\n");
    return 0;
}

int Run(const std::wstring& file, bool exitDuringUpdate, bool appletsMissing)
{
    VerdaneProcess verdane;
    HWND dialog = WaitForWindow([&] { return FindDialog(verdane.Id()); }, 60000);
    if (dialog == nullptr)
        return Fail("no dialog");
    const std::vector<std::string> success = SuccessShapes(dialog);
    if (success.size() < 10)
        return Fail("the success text could not be drawn for reference");

    // Connected: the status line turns blue (it asks for the file).
    const RECT status = VisibleChild(dialog, kStatus).rect;
    if (!WaitUntil([&] { return ShowsColour(CaptureClient(dialog, Inner(status)), 0x0000FF); }, 60000))
        return Fail("the printer was not found");
    std::printf("connected\n");

    Click(GetDlgItem(dialog, kChooseFile));
    HWND files = WaitForWindow([&] { return FindOtherDialog(verdane.Id()); });
    if (files == nullptr)
        return Fail("no file dialog");
    // Typed as a user types a path: with the system's separators.
    std::wstring typed = file;
    std::replace(typed.begin(), typed.end(), L'/', L'\\');
    ChooseInFileDialog(files, typed);
    const std::wstring name = std::filesystem::path(typed).filename().wstring();
    if (!WaitUntil([&] { return TextOf(GetDlgItem(dialog, kFileName)) == name; })) {
        if (HWND box = FindOtherDialog(verdane.Id()))
            std::printf("a window is open: %s\n", reinterpret_cast<const char*>(std::filesystem::path(TextOf(box)).u8string().c_str()));
        return Fail("the chosen file's name is not shown");
    }
    HWND autoUpdate = GetDlgItem(dialog, kAutoUpdate);
    if (!IsWindowEnabled(autoUpdate))
        return Fail("自动更新 is not enabled after choosing the file");
    Click(autoUpdate);
    if (appletsMissing)
        return ExpectAppletsMissingBox(dialog, verdane);

    Watch watch;
    const bool succeeded = WatchUpdate(dialog, verdane, success, exitDuringUpdate, watch);
    std::printf("bar widths:");
    for (int w : watch.barWidths)
        std::printf(" %d", w);
    std::printf("\n");
    if (!succeeded) {
        const Pixels shown = CaptureClient(dialog, Inner(status));
        std::printf("status line: %zu shapes, %s\n", InkShapes(shown).size(),
                    ShowsColour(shown, 0xFF0000) ? "red" : ShowsColour(shown, 0x0000FF) ? "blue" : "neither red nor blue");
        return Fail("no success text");
    }
    std::printf("success text shown\n");
    if (!Increasing(watch.barWidths))
        return Fail("the bar did not move forward");
    if (exitDuringUpdate && !(watch.exitPressed && watch.aliveAfterExit))
        return Fail("退出 during the update was not refused");

    Click(GetDlgItem(dialog, kExit));
    DWORD code = 1;
    if (!verdane.WaitForExit(20000, &code) || code != 0)
        return Fail("退出 after the update did not end the program");
    std::printf("ended\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool exitDuringUpdate = argc == 3 && std::wcscmp(argv[2], L"--exit-during-update") == 0;
    const bool appletsMissing = argc == 3 && std::wcscmp(argv[2], L"--applets-missing") == 0;
    if (argc != 2 && !exitDuringUpdate && !appletsMissing) {
        std::fprintf(stderr, "usage: win_dialog_update_driver FILE [--exit-during-update | --applets-missing]\n");
        return 64;
    }
    return Run(argv[1], exitDuringUpdate, appletsMissing);
}
