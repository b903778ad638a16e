/*
 * Finds the running executable by reading the /proc/self/exe link; an empty path, and so an empty
 * folder, when unreadable.
 */
#include "platform/ModulePath.h"

#include <system_error>

std::filesystem::path ExecutablePath()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::filesystem::path ExecutableDir()
{
    return ExecutablePath().parent_path();
}
