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
#include <optional>
#include <vector>

struct AppletPaths;

std::vector<std::filesystem::path> AppletFolders(const std::filesystem::path& chosen,
                                                 const std::filesystem::path& executableDir);

// The first folder that holds both of the row's files; the first folder when
// none does (the load then fails naming the file it missed there).
std::filesystem::path AppletFolder(const std::vector<std::filesystem::path>& folders, const AppletPaths& row);

// An applet file the update would not find: the folder it looks in (the
// first of the folders when none holds both files) and the first of the two
// files missing there, relative to the folder as the chip table names it.
struct MissingAppletFile {
    std::filesystem::path folder;
    std::filesystem::path file;
};

// Nothing when a folder holds both of the row's files.
std::optional<MissingAppletFile> FindMissingApplet(const std::vector<std::filesystem::path>& folders,
                                                   const AppletPaths& row);
