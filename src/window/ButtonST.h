// The flat owner-drawn push button of our button kit. Subclassing takes over
// the drawing of a dialog's existing push button; the button keeps behaving as
// a push button, so its clicks still reach the dialog as commands.
#pragma once

#include "Color.h"
#include "DeviceContext.h"
#include "WindowTypes.h"

#include <memory>
#include <string>

class CDialog;

// What the button's window hands over for one drawing, as an owner-drawn
// button's draw request does.
struct ButtonDrawItem {
    CDC* dc = nullptr;  // draws on the button
    HWND hwndItem = nullptr;
    CRect rcItem;           // the whole button
    bool selected = false;  // pressed
    bool disabled = false;
    std::string caption;  // '&' marks the mnemonic
};

class CButtonST {
public:
    CButtonST();
    ~CButtonST();
    CButtonST(const CButtonST&) = delete;
    CButtonST& operator=(const CButtonST&) = delete;

    // Takes over button id of the dialog; false when there is no such push button.
    bool SubclassDlgItem(int id, CDialog* parent);

    void SetActiveTextColor(COLORREF color);    // pointer over it, or pressed
    void SetInactiveTextColor(COLORREF color);  // otherwise

    HWND GetSafeHwnd() const;
    bool IsHot() const { return m_hot; }

    // Paints face, edge and caption off-screen and copies them in one block.
    void DrawItem(const ButtonDrawItem& item);

private:
    class Subclass;  // the implementation's hold on the button's window
    // Has the system paint the button again, once there is one to paint.
    void Redraw();

    std::unique_ptr<Subclass> m_subclass;
    COLORREF m_activeText = RGB(0, 0, 0);
    COLORREF m_inactiveText = RGB(0, 0, 0);
    bool m_hot = false;  // the pointer is over the button
};
