// Prints the rectangles of dialog template 146's controls as this build's
// window layer lays them out, in client pixels, one control a line:
//   dialog <width> <height>
//   <id> <left> <top> <right> <bottom>
// The Windows build's dialog test compares its own window with these numbers
// (scripts/test-windows.sh runs this with the offscreen platform, 96 DPI).
#include "window/Dialog.h"
#include "window/DialogTemplate.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    constexpr int kTemplate = 146;
    const std::optional<DialogTemplate> t = LoadDialogTemplate(kTemplate);
    CDialog dialog(kTemplate);
    if (!t || !dialog.Create())
        return 1;
    const CRect client = dialog.MapDialogRect(CRect(0, 0, t->size.cx, t->size.cy));
    std::printf("dialog %d %d\n", client.Width(), client.Height());
    for (const DialogControlTemplate& c : t->controls) {
        const CRect r = dialog.GetDlgItemRect(c.id);
        std::printf("%d %d %d %d %d\n", c.id, r.left, r.top, r.right, r.bottom);
    }
    return 0;
}
