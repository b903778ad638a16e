// The dialog base over the Win32 dialog manager: the window is built from the
// template as an in-memory extended dialog template; commands, close requests
// and timers go to the message map, draw requests back to the controls.
#include "Win32Api.h"

#include "window/DialogTemplate.h"
#include "DialogTemplateBytes.h"
#include "platform/win32/Utf16.h"

struct CDialog::Windows {
    HWND dialog = nullptr;
    HICON smallIcon = nullptr;  // the program's icon on the window, ours to destroy
    HICON bigIcon = nullptr;
};

namespace {

// The program's icon (its icon resource 1) at the size the system shows a
// window's small or big icon in; null when the program carries none.
HICON ProgramIcon(int widthMetric, int heightMetric)
{
    return static_cast<HICON>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                         GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric),
                                         LR_DEFAULTCOLOR));
}

}  // namespace

class CDialog::Window {
public:
    // The taskbar, the window switcher and the title bar take the icon from
    // the window, which has none of its own: a dialog's class brings none.
    static void SetProgramIcons(HWND dialog, Windows& w)
    {
        w.smallIcon = ProgramIcon(SM_CXSMICON, SM_CYSMICON);
        w.bigIcon = ProgramIcon(SM_CXICON, SM_CYICON);
        if (w.smallIcon != nullptr)
            SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w.smallIcon));
        if (w.bigIcon != nullptr)
            SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(w.bigIcon));
    }

    static void DestroyProgramIcons(Windows& w)
    {
        for (HICON* icon : {&w.smallIcon, &w.bigIcon}) {
            if (*icon != nullptr)
                DestroyIcon(*icon);
            *icon = nullptr;
        }
    }

    static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            auto* owner = reinterpret_cast<CDialog*>(lParam);
            owner->m_wnd->dialog = hwnd;
            SetProgramIcons(hwnd, *owner->m_wnd);
            // The base units of the dialog's font, as the dialog manager
            // mapped the template with them.
            RECT units{0, 0, 4, 8};
            if (::MapDialogRect(hwnd, &units)) {
                owner->m_baseX = units.right;
                owner->m_baseY = units.bottom;
            }
            return owner->OnInitDialog() ? TRUE : FALSE;
        }
        auto* owner = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        if (owner == nullptr)
            return FALSE;
        return owner->m_wnd->dialog == hwnd ? Handle(*owner, message, wParam, lParam) : FALSE;
    }

private:
    static INT_PTR Handle(CDialog& owner, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED)
                owner.OnCmdMsg(LOWORD(wParam));
            return TRUE;
        case WM_CLOSE:
            // A close request is a cancel command; whether the dialog ends is
            // the handler's business, not the window's.
            owner.OnCmdMsg(IDCANCEL);
            return TRUE;
        case WM_TIMER:
            owner.OnTimerMsg(wParam);
            return TRUE;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->CtlType != ODT_BUTTON)
                return FALSE;
            SendMessageW(item->hwndItem, kReflectedDrawItem, wParam, lParam);
            return TRUE;
        }
        case WM_NCDESTROY:
            owner.m_wnd->dialog = nullptr;
            DestroyProgramIcons(*owner.m_wnd);
            return FALSE;
        default:
            return FALSE;
        }
    }
};

CDialog::CDialog(int templateId) : m_templateId(templateId), m_wnd(std::make_unique<Windows>()) {}

CDialog::~CDialog()
{
    if (m_wnd->dialog != nullptr) {
        SetWindowLongPtrW(m_wnd->dialog, DWLP_USER, 0);
        DestroyWindow(m_wnd->dialog);
    }
    Window::DestroyProgramIcons(*m_wnd);
}

namespace {

// The template's bytes, built when the window is: the dialog manager reads
// them only while it creates the window. Empty when there is no template.
std::vector<unsigned short> TemplateBytes(int templateId)
{
    std::optional<DialogTemplate> t = LoadDialogTemplate(templateId);
    return t ? BuildDialogTemplateBytes(*t) : std::vector<unsigned short>();
}

const DLGTEMPLATE* AsTemplate(const std::vector<unsigned short>& bytes)
{
    return reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
}

}  // namespace

// The modeless window, for Create.
bool CDialog::BuildWindow()
{
    const std::vector<unsigned short> bytes = TemplateBytes(m_templateId);
    return !bytes.empty() && CreateDialogIndirectParamW(ModuleInstance(), AsTemplate(bytes), nullptr, Window::Proc,
                                                        reinterpret_cast<LPARAM>(this)) != nullptr;
}

bool CDialog::Create()
{
    if (m_wnd->dialog == nullptr && !BuildWindow())
        return false;
    ShowWindow(m_wnd->dialog, SW_SHOW);
    return true;
}

int CDialog::DoModal()
{
    const std::vector<unsigned short> bytes = TemplateBytes(m_templateId);
    if (m_wnd->dialog != nullptr || bytes.empty())
        return -1;
    return static_cast<int>(DialogBoxIndirectParamW(ModuleInstance(), AsTemplate(bytes), nullptr, Window::Proc,
                                                    reinterpret_cast<LPARAM>(this)));
}

HWND CDialog::GetSafeHwnd() const
{
    return m_wnd->dialog;
}

HWND CDialog::GetDlgItem(int id) const
{
    return m_wnd->dialog != nullptr ? ::GetDlgItem(m_wnd->dialog, id) : nullptr;
}

CRect CDialog::GetDlgItemRect(int id) const
{
    HWND item = GetDlgItem(id);
    RECT r{};
    if (item == nullptr || !GetWindowRect(item, &r))
        return CRect();
    MapWindowPoints(nullptr, m_wnd->dialog, reinterpret_cast<POINT*>(&r), 2);
    return CRect(r.left, r.top, r.right, r.bottom);
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (HWND item = GetDlgItem(id))
        EnableWindow(item, enable ? TRUE : FALSE);
}

bool CDialog::IsDlgItemEnabled(int id) const
{
    HWND item = GetDlgItem(id);
    return item != nullptr && IsWindowEnabled(item);
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    if (HWND item = GetDlgItem(id))
        SetWindowTextW(item, Widen(text).c_str());
}

std::string CDialog::GetDlgItemText(int id) const
{
    HWND item = GetDlgItem(id);
    if (item == nullptr)
        return {};
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void CDialog::SetWindowText(const std::string& title)
{
    if (m_wnd->dialog != nullptr)
        SetWindowTextW(m_wnd->dialog, Widen(title).c_str());
}

void CDialog::GotoDlgCtrl(int id)
{
    if (HWND item = GetDlgItem(id))
        SendMessageW(m_wnd->dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
}

std::uintptr_t CDialog::SetTimer(std::uintptr_t id, int periodMs)
{
    if (m_wnd->dialog == nullptr)
        return 0;
    return ::SetTimer(m_wnd->dialog, id, static_cast<UINT>(periodMs), nullptr);
}

void CDialog::KillTimer(std::uintptr_t id)
{
    if (m_wnd->dialog != nullptr)
        ::KillTimer(m_wnd->dialog, id);
}

void CDialog::EndDialog(int result)
{
    if (m_wnd->dialog != nullptr)
        ::EndDialog(m_wnd->dialog, result);
}
