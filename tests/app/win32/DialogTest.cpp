// verdane.exe's dialog under Wine, operated from outside as a user would: the
// template's layout as the Linux build lays it out, Chinese drawn as glyphs,
// one copy per user, the keys that may and may not end it, and choosing a
// file through the system's file dialog in the remembered folder.
#include "DialogDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr int kChooseFile = 1036;
constexpr int kAutoUpdate = 1031;
constexpr int kExit = 1030;
constexpr int kStatus = 1029;
constexpr int kFileName = 1040;

fs::path OwnFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

fs::path ProfileFile()
{
    const wchar_t* appData = _wgetenv(L"APPDATA");
    return fs::path(appData != nullptr ? appData : L"") / L"verdane" / L"verdane.ini";
}

// A fresh folder under the temporary folder, removed at the end.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* name) : m_path(fs::temp_directory_path() / name)
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Each case starts with no remembered folder and leaves none behind.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(ProfileFile()); }
    void TearDown() override { fs::remove(ProfileFile()); }
};

// The Linux build's rectangles (tests/window/qt/DialogGeometry.cpp), which
// scripts/test-windows.sh puts beside the test program.
std::map<int, RECT> LinuxGeometry(SIZE& client)
{
    std::map<int, RECT> rects;
    std::ifstream in(OwnFolder() / "dialog-geometry-linux.txt");
    std::string word;
    while (in >> word) {
        if (word == "dialog") {
            in >> client.cx >> client.cy;
            continue;
        }
        RECT r{};
        in >> r.left >> r.top >> r.right >> r.bottom;
        rects[std::stoi(word)] = r;
    }
    return rects;
}

std::string Describe(const RECT& r)
{
    std::ostringstream out;
    out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return out.str();
}

bool Near(const RECT& a, const RECT& b, int pixels)
{
    return std::abs(a.left - b.left) <= pixels && std::abs(a.top - b.top) <= pixels &&
           std::abs(a.right - b.right) <= pixels && std::abs(a.bottom - b.bottom) <= pixels;
}

TEST_F(Dialog, LaysOutTheTemplateAsTheLinuxBuildDoes)
{
    SIZE linuxClient{};
    const std::map<int, RECT> linux = LinuxGeometry(linuxClient);
    ASSERT_EQ(linux.size(), 5u) << "no dialog-geometry-linux.txt beside the test program";

    VerdaneProcess verdane;
    HWND dialog = WaitForWindow([&] { return FindDialog(verdane.Id()); });
    ASSERT_NE(dialog, nullptr);
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_LE(std::abs(client.right - linuxClient.cx), 2) << client.right << " wide";
    EXPECT_LE(std::abs(client.bottom - linuxClient.cy), 2) << client.bottom << " high";
    for (const auto& [id, expected] : linux) {
        // The status line is drawn by our own control in the template's
        // hidden progress bar's place.
        const ChildWindow child = VisibleChild(dialog, id);
        const RECT actual = child.id != 0 ? child.rect : ChildrenOf(dialog).front().rect;
        EXPECT_TRUE(child.id != 0 && Near(actual, expected, 2))
            << "control " << id << ": " << Describe(actual) << " here, " << Describe(expected) << " on Linux";
    }
}

TEST_F(Dialog, IsAFramelessWindowInTheMiddleOfTheScreen)
{
    VerdaneProcess verdane;
    HWND dialog = WaitForWindow([&] { return FindDialog(verdane.Id()); });
    ASSERT_NE(dialog, nullptr);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_SYSMENU), 0u);
    RECT window{}, client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    EXPECT_EQ(window.right - window.left, client.right);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(std::abs((window.left + window.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((window.top + window.bottom) - (work.top + work.bottom)), 2);
}

// The dark ink of a line of text split where a column holds none; a missing glyph
// is drawn as the same box every time, real glyphs differ from each other.
std::set<std::string> DistinctInkShapes(const Pixels& p)
{
    // Dark pixels only: the smoothed edges of neighbours would join them.
    auto ink = [&](int x, int y) {
        const unsigned c = p.At(x, y);
        return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 128;
    };
    std::set<std::string> shapes;
    std::string shape;
    for (int x = 0; x <= p.width; ++x) {
        std::string column;
        bool any = false;
        for (int y = 0; x < p.width && y < p.height; ++y) {
            column += ink(x, y) ? '#' : '.';
            any = any || ink(x, y);
        }
        if (any) {
            shape += column + '|';
        } else if (!shape.empty()) {
            shapes.insert(shape);
            shape.clear();
        }
    }
    return shapes;
}

TEST_F(Dialog, DrawsTheChineseTextAsGlyphs)
{
    VerdaneProcess verdane;
    HWND dialog = WaitForWindow([&] { return FindDialog(verdane.Id()); });
    ASSERT_NE(dialog, nullptr);
    const ChildWindow label = VisibleChild(dialog, kFileName);
    ASSERT_NE(label.id, 0);
    ASSERT_EQ(TextOf(GetDlgItem(dialog, kFileName)), L"请选择需要升级的打印机版本文件！");
    Sleep(500);  // the first paint
    const std::set<std::string> shapes = DistinctInkShapes(CaptureClient(dialog, label.rect));
    // Sixteen different characters; boxes would give one or two shapes.
    EXPECT_GE(shapes.size(), 8u) << "the label's text in " << shapes.size() << " shapes";
}

TEST_F(Dialog, ASecondCopySaysSoBringsTheFirstForwardAndEnds)
{
    VerdaneProcess first;
    HWND dialog = WaitForWindow([&] { return FindDialog(first.Id()); });
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(dialog) != FALSE; }));

    VerdaneProcess second;
    HWND box = WaitForWindow([&] { return FindOtherDialog(second.Id()); });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box), L"verdane");
    EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), L"实例程序已经运行，请退出！");
    EXPECT_EQ(FindDialog(second.Id()), nullptr);
    Click(GetDlgItem(box, IDOK));

    DWORD code = 1;
    ASSERT_TRUE(second.WaitForExit(20000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(dialog) && GetForegroundWindow() == dialog; }));
}

TEST_F(Dialog, EscapeAndCloseAreIgnoredAltOOpensTheFileDialogAltXEnds)
{
    VerdaneProcess verdane;
    HWND dialog = WaitForWindow([&] { return FindDialog(verdane.Id()); });
    ASSERT_NE(dialog, nullptr);
    // Messages posted to one thread are handled in order: the file dialog
    // opens only if the dialog is still there after Escape and the close.
    PressKey(dialog, VK_ESCAPE);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    PressAlt(dialog, L'o');
    HWND files = WaitForWindow([&] { return FindOtherDialog(verdane.Id()); });
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(IsWindow(dialog));
    PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return FindOtherDialog(verdane.Id()) == nullptr; }));

    PressAlt(dialog, L'x');
    DWORD code = 1;
    EXPECT_TRUE(verdane.WaitForExit(20000, &code));
    EXPECT_EQ(code, 0u);
}

// Whether the picture holds this colour anywhere.
bool Shows(const Pixels& p, unsigned rgb)
{
    for (unsigned c : p.rgb)
        if (c == rgb)
            return true;
    return false;
}

// The caption of the button under the pointer turns red, and back to black
// when the pointer leaves.
TEST_F(Dialog, TheButtonUnderThePointerShowsItsCaptionInRed)
{
    VerdaneProcess verdane;
    HWND dialog = WaitForWindow([&] { return FindDialog(verdane.Id()); });
    ASSERT_NE(dialog, nullptr);
    const ChildWindow exit = VisibleChild(dialog, kExit);
    ASSERT_NE(exit.id, 0);
    POINT centre{(exit.rect.left + exit.rect.right) / 2, (exit.rect.top + exit.rect.bottom) / 2};
    ClientToScreen(dialog, &centre);
    SetCursorPos(centre.x, 0);
    ASSERT_TRUE(WaitUntil([&] { return Shows(CaptureClient(dialog, exit.rect), 0x000000); }));
    SetCursorPos(centre.x, centre.y);
    EXPECT_TRUE(WaitUntil([&] {
        const Pixels p = CaptureClient(dialog, exit.rect);
        return Shows(p, 0xFF0000) && !Shows(p, 0x000000);
    }));
    SetCursorPos(centre.x, 0);
    EXPECT_TRUE(WaitUntil([&] { return !Shows(CaptureClient(dialog, exit.rect), 0xFF0000); }));
}

TEST_F(Dialog, AFileChosenInTheFileDialogIsLoadedAndItsFolderRemembered)
{
    TempFolder firmware(L"verdane-固件");
    TempFolder elsewhere(L"verdane-elsewhere");
    const fs::path file = firmware.Path() / L"打印机 固件.bin";
    std::ofstream(file, std::ios::binary) << std::string(4096, '\x5A');

    VerdaneProcess verdane(elsewhere.Path().wstring());
    HWND dialog = WaitForWindow([&] { return FindDialog(verdane.Id()); });
    ASSERT_NE(dialog, nullptr);
    HWND choose = GetDlgItem(dialog, kChooseFile);
    HWND autoUpdate = GetDlgItem(dialog, kAutoUpdate);
    EXPECT_FALSE(IsWindowEnabled(autoUpdate));

    Click(choose);
    HWND files = WaitForWindow([&] { return FindOtherDialog(verdane.Id()); });
    ASSERT_NE(files, nullptr);
    ChooseInFileDialog(files, file.wstring());
    ASSERT_TRUE(WaitUntil([&] { return TextOf(GetDlgItem(dialog, kFileName)) == L"打印机 固件.bin"; }))
        << "shown: " << fs::path(TextOf(GetDlgItem(dialog, kFileName))).string();
    EXPECT_TRUE(IsWindowEnabled(autoUpdate));
    std::wifstream profile(ProfileFile());
    std::wstringstream text;
    text << profile.rdbuf();
    EXPECT_NE(text.str().find(L"[Firmware Directory]"), std::wstring::npos);

    // Again, by the bare name: the file dialog starts in the remembered
    // folder, not in the program's working folder.
    Click(choose);
    files = WaitForWindow([&] { return FindOtherDialog(verdane.Id()); });
    ASSERT_NE(files, nullptr);
    SetWindowTextW(GetDlgItem(dialog, kFileName), L"");
    ChooseInFileDialog(files, L"打印机 固件.bin");
    EXPECT_TRUE(WaitUntil([&] { return TextOf(GetDlgItem(dialog, kFileName)) == L"打印机 固件.bin"; }));
    EXPECT_EQ(FindOtherDialog(verdane.Id()), nullptr) << "a box: " << fs::path(TextOf(FindOtherDialog(verdane.Id()))).string();

    // Automatic update with no printer: armed, the button goes grey, and the
    // status line stays red.
    Click(autoUpdate);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowEnabled(autoUpdate); }));
    const ChildWindow status = VisibleChild(dialog, kStatus);
    ASSERT_NE(status.id, 0);
    Sleep(500);
    const Pixels line = CaptureClient(dialog, status.rect);
    EXPECT_TRUE(Shows(line, 0xFF0000));
    EXPECT_FALSE(Shows(line, 0x0000FF));
    EXPECT_TRUE(IsWindow(dialog));
}

}  // namespace
