// The applet folders, in the order they are tried.
#include "AppletLookup.h"

#include "ChipIdTable.h"

#include <system_error>

// Gives the search order that AppletFolder walks. A chosen folder stands alone. Otherwise the list
// is the executable's folder, then the data folder reached from the binary (normalised so ".."
// steps vanish), then the configured data folder in native separators.
std::vector<std::filesystem::path> AppletFolders(const std::filesystem::path& chosen,
                                                 const std::filesystem::path& executableDir)
{
    if (!chosen.empty())
        return {chosen};
    return {executableDir, (executableDir / VERDANE_APPLET_DATA_DIR_FROM_BIN).lexically_normal(),
            std::filesystem::path(VERDANE_APPLET_DATA_DIR).make_preferred()};
}

namespace {

bool Holds(const std::filesystem::path& folder, const char* file)
{
    std::error_code error;
    // The error_code overload makes an unreadable or absent path count as not holding the file,
    // instead of throwing.
    return std::filesystem::is_regular_file(folder / file, error);
}

}  // namespace

std::filesystem::path AppletFolder(const std::vector<std::filesystem::path>& folders, const AppletPaths& row)
{
    for (const std::filesystem::path& folder : folders) {
        if (Holds(folder, row.lowLevelInit) && Holds(folder, row.flash))
            return folder;
    }
    // With no folders, an empty path is returned, and empty path / file is just file, so later
    // checks look relative to the current directory.
    return folders.empty() ? std::filesystem::path() : folders.front();
}

std::optional<MissingAppletFile> FindMissingApplet(const std::vector<std::filesystem::path>& folders,
                                                   const AppletPaths& row)
{
    const std::filesystem::path folder = AppletFolder(folders, row);
    // Low-level-init is checked first, so when both files are missing it is the one reported.
    for (const char* file : {row.lowLevelInit, row.flash})
        if (!Holds(folder, file))
            return MissingAppletFile{folder, std::filesystem::path(file).make_preferred()};
    return std::nullopt;
}
