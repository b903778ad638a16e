// The extended dialog template (DLGTEMPLATEEX and its items) from our template
// table: the styles, the font and every control with its id, class, text and
// rectangle in dialog units, which the dialog manager maps with the font's
// base units.
#include "DialogTemplateBytes.h"

#include "Win32Api.h"

#include "platform/win32/Utf16.h"

#include <cstdint>
#include <string>

namespace {

class Writer {
public:
    void Word(unsigned v) { m_words.push_back(static_cast<unsigned short>(v & 0xFFFF)); }
    void Dword(std::uint32_t v)
    {
        Word(v & 0xFFFF);
        Word(v >> 16);
    }
    void Short(int v) { Word(static_cast<unsigned>(v) & 0xFFFF); }
    void Text(const std::string& utf8)
    {
        for (wchar_t c : Widen(utf8))
            Word(static_cast<unsigned>(c));
        Word(0);
    }
    void Text(const wchar_t* text)
    {
        for (; *text != 0; ++text)
            Word(static_cast<unsigned>(*text));
        Word(0);
    }
    // Items start on a DWORD boundary.
    void Align()
    {
        if (m_words.size() % 2 != 0)
            Word(0);
    }
    std::vector<unsigned short> Take() { return std::move(m_words); }

private:
    std::vector<unsigned short> m_words;
};

// The predefined classes by their ordinals; the progress bar by its name.
constexpr unsigned kButtonClass = 0x0080;
constexpr unsigned kStaticClass = 0x0082;

DWORD ControlStyle(const DialogControlTemplate& c)
{
    DWORD style = WS_CHILD;
    if (c.visible)
        style |= WS_VISIBLE;
    if (c.disabled)
        style |= WS_DISABLED;
    if (c.tabStop)
        style |= WS_TABSTOP;
    if (c.border)
        style |= WS_BORDER;
    switch (c.kind) {
    case DialogControlTemplate::Kind::DefPushButton:
        return style | BS_DEFPUSHBUTTON;
    case DialogControlTemplate::Kind::PushButton:
        return style | BS_PUSHBUTTON;
    case DialogControlTemplate::Kind::Progress:
        return style;
    case DialogControlTemplate::Kind::CenteredStatic:
        // File names are shown here: an '&' in one is a letter, not a mnemonic.
        return style | SS_CENTER | SS_NOPREFIX;
    }
    return style;
}

void WriteControl(Writer& w, const DialogControlTemplate& c)
{
    w.Align();
    w.Dword(0);  // help id
    w.Dword(0);  // extended style
    w.Dword(ControlStyle(c));
    w.Short(c.rect.left);
    w.Short(c.rect.top);
    w.Short(c.rect.Width());
    w.Short(c.rect.Height());
    w.Dword(static_cast<std::uint32_t>(c.id));
    switch (c.kind) {
    case DialogControlTemplate::Kind::DefPushButton:
    case DialogControlTemplate::Kind::PushButton:
        w.Word(0xFFFF);
        w.Word(kButtonClass);
        break;
    case DialogControlTemplate::Kind::CenteredStatic:
        w.Word(0xFFFF);
        w.Word(kStaticClass);
        break;
    case DialogControlTemplate::Kind::Progress:
        w.Text(PROGRESS_CLASSW);
        break;
    }
    w.Text(c.text);
    w.Word(0);  // no creation data
}

}  // namespace

std::vector<unsigned short> BuildDialogTemplateBytes(const DialogTemplate& t)
{
    Writer w;
    w.Word(1);       // version
    w.Word(0xFFFF);  // extended template
    w.Dword(0);      // help id
    w.Dword(0);      // extended style
    // The template's font with the shell's mapping of its face; a pop-up has
    // no caption, border or system menu. Centred on the screen it starts on.
    DWORD style = DS_SETFONT | DS_FIXEDSYS | DS_CENTER;
    style |= t.popup ? WS_POPUP : (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    w.Dword(style);
    w.Word(static_cast<unsigned>(t.controls.size()));
    w.Short(0);
    w.Short(0);
    w.Short(t.size.cx);
    w.Short(t.size.cy);
    w.Word(0);       // no menu
    w.Word(0);       // the dialog class
    w.Word(0);       // no title here: the dialog sets its own
    w.Word(static_cast<unsigned>(t.fontPoints));
    w.Word(FW_NORMAL);
    w.Word(DEFAULT_CHARSET << 8);  // not italic; the charset
    w.Text(t.fontFace);
    for (const DialogControlTemplate& c : t.controls)
        WriteControl(w, c);
    return w.Take();
}
