// Our dialog base in place of the window framework's: a modal dialog built from
// a template kept as data, controls looked up by id, timers by id, and a message
// map, a static table binding command ids and timer messages to members.
#pragma once

#include "DialogTemplate.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

class QDialog;
class QTimer;
class QWidget;
class CDialog;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

using AFX_PMSG = void (CDialog::*)();
using AFX_PMSG_TIMER = void (CDialog::*)(std::uintptr_t timerId);

struct MessageMapEntry {
    enum class Kind { End, Command, Timer };
    Kind kind = Kind::End;
    int id = 0;  // command id; unused for timer entries (they get every timer)
    AFX_PMSG onCommand = nullptr;
    AFX_PMSG_TIMER onTimer = nullptr;

    // Entries are written with these, so that handlers of derived dialogs fit.
    template <class D>
    static constexpr MessageMapEntry Command(int commandId, void (D::*handler)())
    {
        return {Kind::Command, commandId, static_cast<AFX_PMSG>(handler), nullptr};
    }
    template <class D>
    static constexpr MessageMapEntry Timer(void (D::*handler)(std::uintptr_t))
    {
        return {Kind::Timer, 0, nullptr, static_cast<AFX_PMSG_TIMER>(handler)};
    }
    static constexpr MessageMapEntry End() { return {}; }
};

struct MessageMap {
    const MessageMap* base;           // the base class's map, searched after this one
    const MessageMapEntry* entries;   // ends with MessageMapEntry::End()
};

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

    QDialog* GetSafeHwnd() const;
    QWidget* GetDlgItem(int id) const;
    void EnableDlgItem(int id, bool enable);
    bool IsDlgItemEnabled(int id) const;
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    void SetWindowText(const QString& title);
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
    QRect MapDialogRect(const QRect& dialogUnits) const;

protected:
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void OnTimer(std::uintptr_t timerId);

    static const MessageMapEntry s_messageEntries[];
    static const MessageMap s_messageMap;

private:
    class Window;
    bool BuildWindow();

    int m_templateId;
    QPointer<QDialog> m_window;
    std::map<int, QPointer<QWidget>> m_items;
    std::map<std::uintptr_t, QPointer<QTimer>> m_timers;
    int m_baseX = 6;  // dialog base units of the template's font, in pixels
    int m_baseY = 13;
};
