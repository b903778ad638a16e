// The dialog driver: Win32 calls on another process's windows.
#include "DialogDriver.h"

#include <filesystem>

const wchar_t kDialogTitle[] = L"针式打印机专用工具";

namespace {

std::filesystem::path OwnFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

DWORD ProcessOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

}  // namespace

// Quotes the program's path so that spaces in the test program's folder survive command-line
// parsing. An empty folder passes null, so the child inherits this process's working folder. If
// the start fails, m_process stays null and Started() reports false.
VerdaneProcess::VerdaneProcess(const std::wstring& folder)
{
    std::wstring command = L"\"" + (OwnFolder() / L"verdane.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        // Only the process handle is needed, for waits and termination, so the thread handle is
        // closed at once.
        CloseHandle(info.hThread);
        m_process = info.hProcess;
        m_id = info.dwProcessId;
    }
}

VerdaneProcess::~VerdaneProcess()
{
    if (m_process == nullptr)
        return;
    // A zero-timeout wait only polls. WAIT_TIMEOUT means the program still runs, so it is killed
    // with code 1 and given up to 10 s to end before the next case starts another copy.
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 10000);
    }
    CloseHandle(m_process);
}

bool VerdaneProcess::WaitForExit(DWORD ms, DWORD* code)
{
    // Returns false both when nothing was started and when ms pass first.
    if (m_process == nullptr || WaitForSingleObject(m_process, ms) != WAIT_OBJECT_0)
        return false;
    if (code != nullptr)
        GetExitCodeProcess(m_process, code);
    return true;
}

HWND WaitForWindow(const std::function<HWND()>& find, DWORD ms)
{
    HWND found = nullptr;
    // Each poll stores find's answer in found, including WaitUntil's last call, so the returned
    // window is the latest one seen.
    WaitUntil([&] { return (found = find()) != nullptr; }, ms);
    return found;
}

bool WaitUntil(const std::function<bool()>& done, DWORD ms)
{
    // A 64-bit tick count keeps the deadline from wrapping. After the deadline, done() is asked
    // once more, so a condition met during the last 50 ms sleep still counts.
    const ULONGLONG end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() >= end)
            return done();
        Sleep(50);
    }
    return true;
}

HWND FindDialog(DWORD pid)
{
    HWND window = nullptr;
    // Passing the previous match continues the search among top-level windows with this title.
    // Hidden windows of the same process are skipped.
    while ((window = FindWindowExW(nullptr, window, nullptr, kDialogTitle)) != nullptr)
        if ((pid == 0 || ProcessOf(window) == pid) && IsWindowVisible(window))
            return window;
    return nullptr;
}

HWND FindOtherDialog(DWORD pid)
{
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", nullptr)) != nullptr)
        if (ProcessOf(window) == pid && IsWindowVisible(window) && TextOf(window) != kDialogTitle)
            return window;
    return nullptr;
}

std::vector<ChildWindow> ChildrenOf(HWND parent)
{
    std::vector<ChildWindow> children;
    // Covers direct children only, in Z order from the top.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        ChildWindow c;
        c.id = GetDlgCtrlID(child);
        GetWindowRect(child, &c.rect);
        // The RECT is treated as two POINTs, moving both corners from screen coordinates into the
        // parent's client coordinates.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&c.rect), 2);
        c.visible = IsWindowVisible(child) != FALSE;
        c.enabled = IsWindowEnabled(child) != FALSE;
        c.className = ClassOf(child);
        children.push_back(c);
    }
    return children;
}

ChildWindow VisibleChild(HWND parent, int id)
{
    for (const ChildWindow& c : ChildrenOf(parent))
        if (c.id == id && c.visible)
            return c;
    return {};
}

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    // A 5 s timeout and SMTO_ABORTIFHUNG keep a hung window from blocking the test. If the message
    // fails, the zeroed buffer yields an empty string.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

void Click(HWND button)
{
    // Posted, so it returns before the button has handled the click.
    PostMessageW(button, BM_CLICK, 0, 0);
}

void PressAlt(HWND dialog, wchar_t letter)
{
    // Alt held (context bit 29): the dialog manager looks for the mnemonic.
    PostMessageW(GetWindow(dialog, GW_CHILD), WM_SYSCHAR, letter, LPARAM(1) << 29);
}

void PressKey(HWND dialog, UINT virtualKey)
{
    HWND focus = GetWindow(dialog, GW_CHILD);
    PostMessageW(focus, WM_KEYDOWN, virtualKey, 1);
    // The up message's lParam sets the previous-state and transition bits with a repeat count of
    // 1.
    PostMessageW(focus, WM_KEYUP, virtualKey, LPARAM(0xC0000001));
}

void ChooseInFileDialog(HWND fileDialog, const std::wstring& path)
{
    // The name field: the combo box of the explorer-style dialog, or the
    // plain edit of the older one.
    HWND name = GetDlgItem(fileDialog, 0x47C);
    if (name == nullptr)
        name = GetDlgItem(fileDialog, 0x480);
    // Sent rather than posted, so the name is in place before OK's command arrives.
    SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(fileDialog, IDOK)));
}

Pixels CaptureClient(HWND window, const RECT& rect)
{
    Pixels out;
    out.width = rect.right - rect.left;
    out.height = rect.bottom - rect.top;
    POINT origin{rect.left, rect.top};
    // rect is in client coordinates; only its corner moves to the screen. Other windows covering
    // it are captured too.
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = out.width;
    info.bmiHeader.biHeight = -out.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, out.width, out.height, screen, origin.x, origin.y, SRCCOPY);
    // Makes sure the blit has been written into the section's bits before they are read.
    GdiFlush();
    const auto* words = static_cast<const unsigned*>(bits);
    // A 10×4 rect copies 40 words, top row first.
    out.rgb.assign(words, words + out.width * out.height);
    // Clears the top byte so colours compare as plain 0xRRGGBB.
    for (unsigned& p : out.rgb)
        p &= 0xFFFFFF;
    // The original bitmap is selected back in before the section is deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}
