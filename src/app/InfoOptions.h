// --help and --version of the dialog program: answered on stdout before any
// window or display connection exists, so a shell, a package build and the
// manual page generator can ask without a desktop.
#pragma once

#include <cstdio>
#include <optional>

// The exit code when the command line is exactly `--help` or `--version` (the
// answer printed to `out`); nothing otherwise, and the dialog starts as always.
std::optional<int> AnswerInfoOption(int argc, char** argv, std::FILE* out);
