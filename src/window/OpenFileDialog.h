// The system's own open-file dialog, which each implementation of the window
// layer provides; FileDialog.h puts it behind the replaceable sink.
#pragma once

#include "FileDialog.h"

// Shows the dialog modally; the chosen path (UTF-8), empty when cancelled.
std::string ShowOpenFileDialog(const OpenFileRequest& request);
