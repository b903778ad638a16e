// Every text verdane-cli shows goes through here, so that one place decides
// how it reaches a terminal, a console or a pipe, and every failure line has
// one form: "verdane-cli: <what failed>: <why>".
#pragma once

#include "platform/ConsoleText.h"  // IsTerminal, TerminalColumns

#include <cstdio>
#include <string>
#include <string_view>

// Writes the text as it stands to stdout or stderr and flushes it.
void ConsoleWrite(std::FILE* stream, std::string_view text);
// One line on stdout.
void ConsoleLine(std::string_view line);
// One line on stderr: "verdane-cli: what: why" (a failure, or the first
// Ctrl-C's warning). A progress bar still open on the terminal is ended
// first, so the line starts on a line of its own.
void Report(std::string_view what, std::string_view why);

// The progress bar tells the console when a line of its is open (drawn with
// \r, no newline yet), so that other text begins on a fresh line; EndBarLine
// ends such a line, if one is open.
void MarkBarLineOpen(std::FILE* stream);
void EndBarLine();
