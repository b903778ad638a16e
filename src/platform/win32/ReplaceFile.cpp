// Whole-file replacement on Windows: write, flush to the disk, then move the
// temporary file over the old one in one step.
#include "platform/ReplaceFile.h"

#include "LongPath.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace {

bool WriteAll(const std::filesystem::path& path, std::string_view text)
{
    const HANDLE file = CreateFileW(LongPath(path.wstring()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // For empty text WriteFile is skipped and written stays 0, which matches the size. A short
    // write counts as a failure, and the flush puts the bytes on disk before the move.
    const bool ok = (text.empty() || WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr)) &&
                    written == text.size() && FlushFileBuffers(file);
    // The handle is closed even after a failed write, and a failed close also fails the call.
    return CloseHandle(file) && ok;
}

}  // namespace

bool ReplaceFileContents(const std::filesystem::path& file, std::string_view text)
{
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    // The process id suffix (for example "verdane.ini.tmp1234") keeps two processes from sharing
    // one temporary file.
    temp += L".tmp" + std::to_wstring(GetCurrentProcessId());
    if (!WriteAll(temp, text) ||
        !MoveFileExW(LongPath(temp.wstring()).c_str(), LongPath(file.wstring()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // On any failure the temporary file is removed, so none is left next to the old file.
        DeleteFileW(LongPath(temp.wstring()).c_str());
        return false;
    }
    return true;
}
