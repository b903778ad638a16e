// Looks at FILE with the standard library's file system view, the same on
// every system: a folder on Windows would otherwise read "Access denied", a
// file of 5 GiB "error 223".
#include "FirmwareFileCheck.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace {

constexpr std::uintmax_t kLargest = 0xFFFFFFFFu;

}  // namespace

std::optional<std::string> FirmwareFileProblem(const std::string& utf8Path)
{
    namespace fs = std::filesystem;
    const fs::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        return std::nullopt;
    if (fs::is_directory(status))
        return "it is a folder, not a firmware file";
    if (!fs::is_regular_file(status))
        return "it is not a regular file (a device, pipe or socket)";
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > kLargest)
        return "it is " + std::to_string(size) + " bytes, too big: a firmware image is less than 4 GiB";
    return std::nullopt;
}
