// Our dialog base in place of the window framework's: a modal dialog built from
// a template kept as data, controls looked up by id, timers by id, and a message
// map (MessageMap.h) that routes commands and timer messages to members.
#pragma once

#include "MessageMap.h"
#include "WindowTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class CDialog {
public:
    explicit CDialog(int templateId);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    virtual const MessageMap* GetMessageMap() const;

    // Builds the window and runs it until EndDialog; returns the end code, or
    // -1 when the window could not be built.
    int DoModal();

    // Builds and shows the window without a modal loop (tests and embedding);
    // OnInitDialog has run when it returns. False when the template is missing.
    bool Create();

    HWND GetSafeHwnd() const;
    HWND GetDlgItem(int id) const;
    // The item's rectangle in the dialog's client pixels; empty without such an item.
    CRect GetDlgItemRect(int id) const;
    void EnableDlgItem(int id, bool enable);
    bool IsDlgItemEnabled(int id) const;
    void SetDlgItemText(int id, const std::string& text);  // UTF-8
    std::string GetDlgItemText(int id) const;
    void SetWindowText(const std::string& title);
    void GotoDlgCtrl(int id);

    // Window timer: fires the map's timer handler with id every periodMs.
    std::uintptr_t SetTimer(std::uintptr_t id, int periodMs);
    void KillTimer(std::uintptr_t id);

    void EndDialog(int result);

    // Routes a command (a button click, IDOK, IDCANCEL) or a timer message
    // through the message map, as the window does. True when a handler ran.
    bool OnCmdMsg(int commandId);
    bool OnTimerMsg(std::uintptr_t timerId);

    // The pixel rectangle of a rectangle given in this dialog's units.
    CRect MapDialogRect(const CRect& dialogUnits) const;

protected:
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void OnTimer(std::uintptr_t timerId);

    static const MessageMapEntry s_messageEntries[];
    static const MessageMap s_messageMap;

private:
    class Window;
    struct Windows;  // the implementation's windows: the dialog, its items, its timers
    bool BuildWindow();

    int m_templateId;
    std::unique_ptr<Windows> m_wnd;
    int m_baseX = 6;  // dialog base units of the template's font, in pixels
    int m_baseY = 13;
};
