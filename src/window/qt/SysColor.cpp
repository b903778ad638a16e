// System colours from the application's palette; the classic defaults when no
// application runs (tests of non-widget code).
#include "window/Color.h"

#include "QtTypes.h"

#include <QApplication>
#include <QPalette>

// Without a QApplication (no application, or only a QCoreApplication) the listed indices return
// fixed classic colours. Otherwise each index maps to a role of the application's palette.
COLORREF GetSysColor(SysColor index)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        switch (index) {
        case COLOR_WINDOW: return RGB(255, 255, 255);
        case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
        case COLOR_BTNFACE: return RGB(240, 240, 240);
        case COLOR_BTNSHADOW: return RGB(160, 160, 160);
        case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
        case COLOR_BTNTEXT: return RGB(0, 0, 0);
        }
    }
    const QPalette palette = QApplication::palette();
    switch (index) {
    // The window colour is the palette's Base role, the background of entry fields and lists.
    case COLOR_WINDOW: return FromQColor(palette.color(QPalette::Base));
    case COLOR_HIGHLIGHT: return FromQColor(palette.color(QPalette::Highlight));
    case COLOR_BTNFACE: return FromQColor(palette.color(QPalette::Button));
    case COLOR_BTNSHADOW: return FromQColor(palette.color(QPalette::Dark));
    case COLOR_BTNHIGHLIGHT: return FromQColor(palette.color(QPalette::Light));
    case COLOR_BTNTEXT: return FromQColor(palette.color(QPalette::ButtonText));
    }
    // Indices that neither switch lists give 0.
    return 0;
}
