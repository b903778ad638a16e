// Window calls over Win32: bringing a window and its box forward, the alert
// sound, pumping the thread's messages.
#include "window/Window.h"

#include "Win32Api.h"

void BringWindowForward(HWND window)
{
    if (window == nullptr)
        return;
    HWND popup = GetLastActivePopup(window);
    SetForegroundWindow(window);
    if (IsIconic(window))
        ShowWindow(window, SW_SHOWNORMAL);
    if (popup != nullptr && popup != window)
        SetForegroundWindow(popup);
}

void AfxMessageBeep()
{
    MessageBeep(MB_OK);
}

void PumpWaitingMessages(int maxMs)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(maxMs > 0 ? maxMs : 0);
    MSG message;
    while (GetTickCount64() < end && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A modeless dialog's keys go through its dialog manager.
        HWND top = GetAncestor(message.hwnd, GA_ROOT);
        if (top != nullptr && IsDialogMessageW(top, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
