// The program's own text on its standard output and error, written as UTF-8
// whatever the system: a Windows console is given the text as UTF-16 (its
// code page left as the caller set it); files, pipes and terminals get the
// bytes unchanged. Every line a console program prints goes through here, so
// nothing buffered elsewhere overtakes it.
#pragma once

#include <cstdio>
#include <string_view>

#if defined(__MINGW32__)
#define VERDANE_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define VERDANE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

// stream is stdout or stderr.
void WriteText(std::FILE* stream, std::string_view utf8);
void PrintText(std::FILE* stream, const char* format, ...) VERDANE_PRINTF_FORMAT(2, 3);

// Whether the stream is a terminal (a console on Windows), and its width in
// columns (0: unknown, or not a terminal).
bool IsTerminal(std::FILE* stream);
int TerminalColumns(std::FILE* stream);
