// The system's open-file dialog (GetOpenFileNameW), in the folder asked for.
#include "window/OpenFileDialog.h"

#include "Win32Api.h"

#include "platform/win32/Utf16.h"

#include <vector>

namespace {

// Long paths are allowed: the buffer holds the longest one the system takes.
constexpr DWORD kPathChars = 32768;

// Pairs of description and pattern, each ended by a null, the list by another.
std::wstring FilterList(const std::vector<FileFilter>& filters)
{
    std::wstring list;
    for (const FileFilter& f : filters) {
        list += Widen(f.description);
        list += L'\0';
        list += Widen(f.pattern);
        list += L'\0';
    }
    list += L'\0';
    return list;
}

}  // namespace

// It does not insist that a typed name exist: the caller opens the file and
// reports what the system says.
std::string ShowOpenFileDialog(const OpenFileRequest& request)
{
    std::vector<wchar_t> path(kPathChars, L'\0');
    const std::wstring filters = FilterList(request.filters);
    const std::wstring folder = Widen(request.initialDir);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = request.owner;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(request.filterIndex + 1);
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = kPathChars;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (!GetOpenFileNameW(&ofn))
        return {};
    return Narrow(path.data());
}
