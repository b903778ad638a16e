// Message boxes as the system's own boxes. A box has no owner window, as the
// routes expect; the system lets any thread show one, so a worker's box is
// shown by the worker and its own modal loop.
#include "window/GuiBindings.h"

#include "Win32Api.h"

#include "platform/win32/Utf16.h"

namespace {

int ShowSystemBox(const MessageBoxCall& call)
{
    const std::wstring text = Widen(call.text);
    const std::wstring caption = Widen(call.caption.value_or(AfxGetAppName()));
    // In front: a box without an owner might otherwise open behind the dialog.
    return ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), call.style | MB_SETFOREGROUND);
}

}  // namespace

void InstallGuiMessageBoxes()
{
    SetMessageBoxSink(ShowSystemBox);
}
