// Whole-file replacement on POSIX: write, fsync, rename.
#include "platform/ReplaceFile.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <unistd.h>

bool ReplaceFileContents(const std::filesystem::path& file, std::string_view text)
{
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    temp += ".tmp" + std::to_string(::getpid());
    // Written and synced before the rename, so the profile is either the old
    // file or the new one, never a part of one.
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
                   std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    if (out != nullptr && std::fclose(out) != 0)
        written = false;
    if (!written) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}
