// The progress-control base over Win32: a progress-bar window subclassed so
// that its painting, sizing and background erasing go to the control object.
#include "GdiDeviceContext.h"

// The window is nulled at WM_NCDESTROY, so calls made after the window is gone do nothing.
struct CProgressCtrl::Handle {
    HWND wnd = nullptr;
};

class CProgressCtrl::Window {
public:
    static constexpr UINT_PTR kSubclassId = 0x5043;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        // data is the control object that Create passed to SetWindowSubclass.
        auto* owner = reinterpret_cast<CProgressCtrl*>(data);
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            {
                // The paint DC is scoped so that its saved state is restored before EndPaint
                // releases the DC.
                CPaintDC paint(dc);
                owner->OnPaint(paint, CRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom));
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Returning TRUE reports the background as erased. Otherwise the progress bar's own
            // erase runs.
            if (owner->OnEraseBkgnd())
                return TRUE;
            break;
        case WM_SIZE: {
            // The control's own size handling runs first, so OnSize sees the new size.
            const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            owner->OnSize();
            return result;
        }
        case WM_NCDESTROY:
            // The subclass is removed at the window's last message, and the handle is nulled so
            // the destructor does not destroy the window again.
            RemoveWindowSubclass(hwnd, Proc, kSubclassId);
            owner->m_wnd->wnd = nullptr;
            break;
        default:
            break;
        }
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
};

CProgressCtrl::CProgressCtrl() : m_wnd(std::make_unique<Handle>()) {}

CProgressCtrl::~CProgressCtrl()
{
    if (m_wnd->wnd != nullptr) {
        // The subclass is removed before DestroyWindow, so destruction messages do not reach an
        // object that is being destroyed.
        RemoveWindowSubclass(m_wnd->wnd, Window::Proc, Window::kSubclassId);
        DestroyWindow(m_wnd->wnd);
    }
}

bool CProgressCtrl::Create(unsigned style, const CRect& rect, HWND parent, int id)
{
    // A second Create fails while a window exists.
    if (m_wnd->wnd != nullptr || parent == nullptr)
        return false;
    // Shown only once the control object has it, so its first paint is ours.
    HWND wnd = CreateWindowExW(0, PROGRESS_CLASSW, L"", style & ~DWORD(WS_VISIBLE), rect.left, rect.top,
                               rect.Width(), rect.Height(), parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ModuleInstance(), nullptr);
    if (wnd == nullptr)
        return false;
    m_wnd->wnd = wnd;
    // The subclass is in place before OnCreate and before the window is shown.
    SetWindowSubclass(wnd, Window::Proc, Window::kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    OnCreate();
    if (style & WS_VISIBLE)
        ShowWindow(wnd, SW_SHOW);
    return true;
}

HWND CProgressCtrl::GetSafeHwnd() const
{
    return m_wnd->wnd;
}

HWND CProgressCtrl::GetParent() const
{
    return m_wnd->wnd != nullptr ? ::GetParent(m_wnd->wnd) : nullptr;
}

CRect CProgressCtrl::GetClientRect() const
{
    RECT r{};
    if (m_wnd->wnd == nullptr || !::GetClientRect(m_wnd->wnd, &r))
        return CRect();
    return CRect(r.left, r.top, r.right, r.bottom);
}

void CProgressCtrl::Invalidate()
{
    if (m_wnd->wnd != nullptr)
        InvalidateRect(m_wnd->wnd, nullptr, TRUE);
}

void CProgressCtrl::RedrawWindow()
{
    // RDW_UPDATENOW paints before the call returns, not at the next WM_PAINT.
    if (m_wnd->wnd != nullptr)
        ::RedrawWindow(m_wnd->wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}
