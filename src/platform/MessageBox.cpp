/*
 * Every box goes through one sink, which prints "caption: text" on standard error until another is
 * installed; installing an empty sink restores that printer. Show copies the sink under the mutex
 * and calls it after releasing the mutex, so a sink that waits for its box to close holds no lock
 * and may itself install a new sink. MessageBoxW leaves the caption out when given null, while
 * AfxMessageBox always uses the executable's name without extension.
 */
#include "MessageBox.h"

#include "ModulePath.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_sinkMutex;

int PrintToStderr(const MessageBoxCall& call)
{
    std::fprintf(stderr, "%s%s%s\n", call.caption ? call.caption->c_str() : "",
                 call.caption ? ": " : "", call.text.c_str());
    return 1;  // IDOK
}

MessageBoxSink& Sink()
{
    static MessageBoxSink sink = PrintToStderr;
    return sink;
}

int Show(MessageBoxCall call)
{
    MessageBoxSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = Sink();
    }
    return sink ? sink(call) : 1;
}

}  // namespace

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    MessageBoxSink old = std::move(Sink());
    Sink() = sink ? std::move(sink) : MessageBoxSink(PrintToStderr);
    return old;
}

int MessageBoxW(std::string_view text, const char* caption, unsigned style)
{
    MessageBoxCall call{std::string(text), std::nullopt, style};
    if (caption != nullptr)
        call.caption = caption;
    return Show(std::move(call));
}

int AfxMessageBox(std::string_view text, unsigned style)
{
    return Show(MessageBoxCall{std::string(text), AfxGetAppName(), style});
}

std::string AfxGetAppName()
{
    // As UTF-8 on every system (a Windows path is UTF-16 inside).
    const std::u8string name = ExecutablePath().stem().u8string();
    return std::string(name.begin(), name.end());
}
