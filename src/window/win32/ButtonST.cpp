// The button kit over Win32: the dialog's push button made owner-drawn and
// subclassed, so that it tracks the pointer, keeps the dialog manager's
// default-button protocol, and draws itself with DrawItem when the dialog
// hands its draw request back.
#include "window/ButtonST.h"

#include "GdiDeviceContext.h"

#include "platform/win32/Utf16.h"

// Owns the subclassing of one dialog button. SubclassDlgItem creates it. It is removed by the
// destructor, or on WM_NCDESTROY, after which m_button is null and every call skips the window.
class CButtonST::Subclass {
public:
    Subclass(CButtonST* owner, HWND button) : m_owner(owner), m_button(button)
    {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
        m_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        // The default flag is read first, because swapping the type bits for BS_OWNERDRAW erases
        // it. From then on the dialog sends draw requests for this button.
        SetWindowLongPtrW(button, GWL_STYLE, static_cast<LONG_PTR>((style & ~DWORD(BS_TYPEMASK)) | BS_OWNERDRAW));
        // this is passed as the subclass data and Proc casts it back, so the object must stay
        // alive while the subclass is installed.
        SetWindowSubclass(button, Proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
        // Repaints the button at once in its owner-drawn form.
        InvalidateRect(button, nullptr, TRUE);
    }
    ~Subclass()
    {
        if (m_button != nullptr)
            RemoveWindowSubclass(m_button, Proc, kSubclassId);
    }
    Subclass(const Subclass&) = delete;
    Subclass& operator=(const Subclass&) = delete;

    HWND Button() const { return m_button; }

    void Redraw()
    {
        if (m_button != nullptr)
            InvalidateRect(m_button, nullptr, TRUE);
    }

private:
    // Together with Proc, this id identifies this subclass when it is removed.
    static constexpr UINT_PTR kSubclassId = 0x5354;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        return reinterpret_cast<Subclass*>(data)->Handle(hwnd, message, wParam, lParam);
    }

    LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        // lParam carries the DRAWITEMSTRUCT. Returning TRUE here skips the default processing.
        case kReflectedDrawItem:
            Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_MOUSEMOVE:
            // Only the first move after the pointer enters marks the button hot, asks for one
            // WM_MOUSELEAVE and redraws. Later moves change nothing until the leave arrives.
            if (!m_owner->m_hot) {
                m_owner->m_hot = true;
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                Redraw();
            }
            break;
        case WM_MOUSELEAVE:
            m_owner->m_hot = false;
            Redraw();
            break;
        case WM_GETDLGCODE:
            // An owner-drawn button is no push button to the dialog manager;
            // this one still is, so Enter presses the one that has the focus.
            return DefSubclassProc(hwnd, message, wParam, lParam) |
                   (m_default ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case BM_SETSTYLE:
            // The dialog manager moves the default between push buttons; the
            // button stays owner-drawn.
            m_default = (wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            return DefSubclassProc(hwnd, message, (wParam & ~WPARAM(BS_TYPEMASK)) | BS_OWNERDRAW, lParam);
        // Redraws so that DrawItem can show the new enabled or disabled look.
        case WM_ENABLE:
            Redraw();
            break;
        case WM_NCDESTROY:
            // The subclass is removed before the window goes. The null m_button makes the
            // destructor and Redraw skip the dead handle.
            RemoveWindowSubclass(hwnd, Proc, kSubclassId);
            m_button = nullptr;
            break;
        default:
            break;
        }
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }

    void Draw(const DRAWITEMSTRUCT& request)
    {
        CPaintDC dc(request.hDC);
        ButtonDrawItem item;
        item.dc = &dc;
        item.hwndItem = request.hwndItem;
        item.rcItem = CRect(request.rcItem.left, request.rcItem.top, request.rcItem.right, request.rcItem.bottom);
        item.selected = (request.itemState & ODS_SELECTED) != 0;
        item.disabled = (request.itemState & ODS_DISABLED) != 0;
        // The buffer has room for the terminator, then shrinks to the count actually copied: for
        // "OK" the length is 2, the buffer holds 3, and GetWindowTextW returns 2.
        std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(request.hwndItem)) + 1, L'\0');
        caption.resize(static_cast<std::size_t>(
            GetWindowTextW(request.hwndItem, caption.data(), static_cast<int>(caption.size()))));
        item.caption = Narrow(caption);
        m_owner->DrawItem(item);
    }

    CButtonST* m_owner;
    HWND m_button;
    bool m_default = false;  // the dialog's default push button at the moment
};

CButtonST::CButtonST() = default;

CButtonST::~CButtonST() = default;

// Fails without a parent, for an unknown id, while attached to a live button, or for anything but
// a standard push or default push button. Once the earlier button is destroyed, a new subclass
// replaces the old one.
bool CButtonST::SubclassDlgItem(int id, CDialog* parent)
{
    HWND button = parent != nullptr ? parent->GetDlgItem(id) : nullptr;
    if (button == nullptr || (m_subclass != nullptr && m_subclass->Button() != nullptr))
        return false;
    // Class names longer than 15 characters are cut off and then fail the comparison below.
    wchar_t className[16] = {};
    GetClassNameW(button, className, 16);
    const auto type = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE)) & BS_TYPEMASK;
    if (lstrcmpiW(className, WC_BUTTONW) != 0 || (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON))
        return false;
    m_subclass = std::make_unique<Subclass>(this, button);
    return true;
}

void CButtonST::Redraw()
{
    if (m_subclass != nullptr)
        m_subclass->Redraw();
}

// Returns null before subclassing and after the button window is destroyed.
HWND CButtonST::GetSafeHwnd() const
{
    return m_subclass != nullptr ? m_subclass->Button() : nullptr;
}
