// Where the update worker finds a chip's two applet files.
//
// A folder given by the user (--applets) is the only one looked in: falling
// back from it would load applets the user did not choose. Otherwise the
// executable's folder comes first, as the updater always looked there (so
// applet files placed beside the program still win), then our installed data
// folder: the one beside the program's installed prefix (a package installed
// under another prefix than the one it was built for), then the one the build
// was configured for.
#pragma once

#include <filesystem>
#include <vector>

struct AppletPaths;

std::vector<std::filesystem::path> AppletFolders(const std::filesystem::path& chosen,
                                                 const std::filesystem::path& executableDir);

// The first folder that holds both of the row's files; the first folder when
// none does (the load then fails naming the file it missed there).
std::filesystem::path AppletFolder(const std::vector<std::filesystem::path>& folders, const AppletPaths& row);
