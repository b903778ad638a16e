// The one output path of verdane-cli: every write, and the line a
// progress bar may have left open on the terminal.
#include "Console.h"

#include "platform/ConsoleText.h"

#include <atomic>

namespace {

std::atomic<std::FILE*> g_openBar{nullptr};

std::string Line(std::string_view what, std::string_view why)
{
    std::string line = "verdane-cli: ";
    line += what;
    if (!why.empty()) {
        line += ": ";
        line += why;
    }
    return line + "\n";
}

}  // namespace

void EndBarLine()
{
    if (std::FILE* bar = g_openBar.exchange(nullptr))
        ConsoleWrite(bar, "\n");
}

void ConsoleWrite(std::FILE* stream, std::string_view text)
{
    WriteText(stream, text);
}

void ConsoleLine(std::string_view line)
{
    EndBarLine();
    ConsoleWrite(stdout, std::string(line) + "\n");
}

void Report(std::string_view what, std::string_view why)
{
    EndBarLine();
    ConsoleWrite(stderr, Line(what, why));
}

void MarkBarLineOpen(std::FILE* stream)
{
    g_openBar.store(stream);
}
