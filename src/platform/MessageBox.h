// Message boxes as one replaceable sink: the GUI shows real boxes, the CLI prints
// a line, tests record the calls. Route code (no widgets) calls these too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The system's box styles (the window layer's Win32 sources check they agree).
enum : unsigned {
    MB_OK = 0x00,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONINFORMATION = 0x40,
};

struct MessageBoxCall {
    std::string text;                    // UTF-8
    std::optional<std::string> caption;  // none: the platform's default title
    unsigned style = MB_OK;
};

using MessageBoxSink = std::function<int(const MessageBoxCall&)>;

// Installs a sink and returns the one it replaces. The sink may be called from
// any thread; it must return only once the box has been closed.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

// A box with no owner window; caption may be null for the default title.
int MessageBoxW(std::string_view text, const char* caption, unsigned style);

// A framework box: its caption is the application name (the executable's name
// without extension).
int AfxMessageBox(std::string_view text, unsigned style);

// The application name used as the framework's caption.
std::string AfxGetAppName();
