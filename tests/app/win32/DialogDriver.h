// Operates verdane.exe's dialog from outside, as a user would: starts the
// program, finds its windows by title and owner, reads the controls' places
// and texts, presses buttons and keys, fills in the file dialog, and reads
// what the screen shows. For the Windows build's tests under Wine.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

extern const wchar_t kDialogTitle[];

// verdane.exe from beside the test program, started in folder (the test
// program's own when empty); ended at the latest when this goes.
class VerdaneProcess {
public:
    explicit VerdaneProcess(const std::wstring& folder = L"");
    ~VerdaneProcess();
    VerdaneProcess(const VerdaneProcess&) = delete;
    VerdaneProcess& operator=(const VerdaneProcess&) = delete;

    bool Started() const { return m_process != nullptr; }
    DWORD Id() const { return m_id; }
    // True when it ended within ms; code then holds its exit code.
    bool WaitForExit(DWORD ms, DWORD* code = nullptr);

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

// Polls find every 50 ms until it gives a window or ms have passed.
HWND WaitForWindow(const std::function<HWND()>& find, DWORD ms = 20000);
// Polls until done() or ms have passed; returns done()'s last answer.
bool WaitUntil(const std::function<bool()>& done, DWORD ms = 20000);

// The dialog of process pid (any process when 0), by its title.
HWND FindDialog(DWORD pid = 0);
// A top-level window of process pid of the system's dialog class other than
// the update dialog: a message box or the file dialog.
HWND FindOtherDialog(DWORD pid);

struct ChildWindow {
    int id = 0;
    RECT rect{};  // in the parent's client pixels
    bool visible = false;
    bool enabled = false;
    std::wstring className;
};
std::vector<ChildWindow> ChildrenOf(HWND parent);
// The visible child with id; a zero id when there is none.
ChildWindow VisibleChild(HWND parent, int id);

std::wstring TextOf(HWND window);

// A click as the button's own window gets it, and a mnemonic key as the
// dialog manager gets Alt+letter; both go through the dialog's message loop.
void Click(HWND button);
void PressAlt(HWND dialog, wchar_t letter);
void PressKey(HWND dialog, UINT virtualKey);

// Chooses path in an open file dialog: types it into the name field and
// presses the dialog's OK button.
void ChooseInFileDialog(HWND fileDialog, const std::wstring& path);

// The pixels the screen shows in rect of window's client area, as 0x00RRGGBB rows.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned> rgb;
    unsigned At(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};
Pixels CaptureClient(HWND window, const RECT& rect);
