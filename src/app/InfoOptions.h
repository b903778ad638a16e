// The dialog program's command line: --help and --version answered on stdout
// before any window or display connection exists, so a shell, a package build
// and the manual page generator can ask without a desktop; anything else the
// dialog does not take refused with a line on stderr, before the toolkit
// could end the program its own way.
#pragma once

#include <cstdio>
#include <optional>

// Exit codes of the dialog program that never opened its window.
constexpr int kDialogExitUsage = 64;      // an argument the dialog does not take
constexpr int kDialogExitNoDisplay = 69;  // no display to show the dialog on

// The exit code when the program is not to start the dialog: 0 when the
// command line is exactly `--help` or `--version` (the answer printed to
// `out`), kDialogExitUsage for any other argument (one line on `err`);
// nothing when there is no argument, and the dialog starts.
std::optional<int> AnswerInfoOption(int argc, char** argv, std::FILE* out, std::FILE* err);
