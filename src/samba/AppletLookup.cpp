// The applet folders, in the order they are tried.
#include "AppletLookup.h"

#include "ChipIdTable.h"

#include <system_error>

std::vector<std::filesystem::path> AppletFolders(const std::filesystem::path& chosen,
                                                 const std::filesystem::path& executableDir)
{
    if (!chosen.empty())
        return {chosen};
    return {executableDir, (executableDir / VERDANE_APPLET_DATA_DIR_FROM_BIN).lexically_normal(),
            std::filesystem::path(VERDANE_APPLET_DATA_DIR)};
}

std::filesystem::path AppletFolder(const std::vector<std::filesystem::path>& folders, const AppletPaths& row)
{
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / row.lowLevelInit, error) &&
            std::filesystem::is_regular_file(folder / row.flash, error))
            return folder;
    }
    return folders.empty() ? std::filesystem::path() : folders.front();
}
