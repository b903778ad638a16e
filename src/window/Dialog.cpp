// The dialog base's part that is the same on every system: the message map's
// routing, the default handlers and the mapping of dialog units to pixels.
#include "Dialog.h"

const MessageMapEntry CDialog::s_messageEntries[] = {
    MessageMapEntry::Command(IDOK, &CDialog::OnOK),
    MessageMapEntry::Command(IDCANCEL, &CDialog::OnCancel),
    MessageMapEntry::End(),
};
const MessageMap CDialog::s_messageMap = {nullptr, CDialog::s_messageEntries};

const MessageMap* CDialog::GetMessageMap() const
{
    return &s_messageMap;
}

bool CDialog::OnCmdMsg(int commandId)
{
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MessageMapEntry* e = map->entries; e->kind != MessageMapEntry::Kind::End; ++e) {
            if (e->kind == MessageMapEntry::Kind::Command && e->id == commandId) {
                (this->*(e->onCommand))();
                return true;
            }
        }
    }
    return false;
}

bool CDialog::OnTimerMsg(std::uintptr_t timerId)
{
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MessageMapEntry* e = map->entries; e->kind != MessageMapEntry::Kind::End; ++e) {
            if (e->kind == MessageMapEntry::Kind::Timer) {
                (this->*(e->onTimer))(timerId);
                return true;
            }
        }
    }
    OnTimer(timerId);
    return false;
}

// Position and size are scaled each on their own, so that an item's size does
// not depend on where it stands.
CRect CDialog::MapDialogRect(const CRect& du) const
{
    auto x = [this](int v) { return (v * m_baseX + 2) / 4; };
    auto y = [this](int v) { return (v * m_baseY + 4) / 8; };
    const int left = x(du.left);
    const int top = y(du.top);
    return CRect(left, top, left + x(du.Width()), top + y(du.Height()));
}

bool CDialog::OnInitDialog()
{
    return true;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnTimer(std::uintptr_t)
{
    // Default processing: nothing to do for a timer nobody handles.
}
