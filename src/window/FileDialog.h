// The open-file dialog as a replaceable sink, so tests never block on a window.
#pragma once

#include "WindowTypes.h"

#include <functional>
#include <string>
#include <vector>

struct FileFilter {
    std::string description;  // e.g. "Binary file(*.bin)"
    std::string pattern;      // e.g. "*.bin"
};

struct OpenFileRequest {
    HWND owner = nullptr;
    std::vector<FileFilter> filters;
    int filterIndex = 0;     // 0: the first pair is selected
    std::string initialDir;  // UTF-8
};

// Returns the chosen path (UTF-8), empty when the user cancelled.
using OpenFileSink = std::function<std::string(const OpenFileRequest&)>;

// Installs a sink and returns the one it replaces; an empty sink restores the
// real dialog.
OpenFileSink SetOpenFileSink(OpenFileSink sink);

std::string GetOpenFileName(const OpenFileRequest& request);
