// The order in which the worker looks for applet files.
#include "samba/AppletLookup.h"
#include "samba/SambaUpdater.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Row 4 of the path table: the route test below identifies chip 0x28AB09E0 as index 4 and then
// expects this row's flash file.
const AppletPaths& Sam4s4() { return AppletPathTable[4]; }

// Creates the parent folders first because the table's applet paths sit in subfolders, then writes
// a few bytes so that the file exists.
void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "applet";
}

TEST(AppletLookup, ChosenFolderIsTheOnlyOne)
{
    // A non-empty chosen folder is the whole search list; the program folder passed beside it is
    // not added.
    EXPECT_EQ(AppletFolders("/opt/applets", "/usr/bin"), std::vector<fs::path>{"/opt/applets"});
}

TEST(AppletLookup, ProgramFolderThenTheInstalledDataFolder)
{
    // With no chosen folder the list has three entries: the program folder, then a "verdane"
    // folder two levels below the program's prefix /opt/verdane, then another absolute "verdane"
    // folder.
    const std::vector<fs::path> folders = AppletFolders("", "/opt/verdane/bin");
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], fs::path("/opt/verdane/bin"));
    EXPECT_EQ(folders[1].filename(), fs::path("verdane")) << folders[1];
    EXPECT_EQ(folders[1].parent_path().parent_path(), fs::path("/opt/verdane")) << "beside the program's prefix";
    EXPECT_EQ(folders[2].filename(), fs::path("verdane"));
    EXPECT_TRUE(folders[2].is_absolute());
}

TEST(AppletLookup, FirstFolderHoldingBothFilesWins)
{
    TempFolder root;
    const fs::path a = root.Path() / "a", b = root.Path() / "b", c = root.Path() / "c";
    // Folder a holds only the low-level init file, so it is passed over even though it comes first
    // in the list.
    Touch(a / Sam4s4().lowLevelInit);  // only one of the two
    Touch(b / Sam4s4().lowLevelInit);
    Touch(b / Sam4s4().flash);
    Touch(c / Sam4s4().lowLevelInit);
    Touch(c / Sam4s4().flash);
    EXPECT_EQ(AppletFolder({a, b, c}, Sam4s4()), b);
    // Both b and c hold both files, so the list order decides: c comes first here and wins.
    EXPECT_EQ(AppletFolder({c, b}, Sam4s4()), c);
    // No folder holds row 0's files, so the first folder in the list comes back, and the missing
    // file can be named in it.
    EXPECT_EQ(AppletFolder({a}, AppletPathTable[0]), a) << "none holds them: the first, to name the missing file";
}

// The file an update would miss, named in the folder it would look in: the
// first holding both wins, else the first folder and the first file it lacks.
TEST(AppletLookup, MissingFileIsNamedInTheFolderLookedIn)
{
    TempFolder root;
    const fs::path initOnly = root.Path() / "init-only", both = root.Path() / "both", empty = root.Path() / "empty";
    Touch(initOnly / Sam4s4().lowLevelInit);
    Touch(both / Sam4s4().lowLevelInit);
    Touch(both / Sam4s4().flash);
    fs::create_directories(empty);
    // make_preferred turns the table's forward slashes into the platform's separator, which is the
    // form the missing file is reported in.
    const fs::path init = fs::path(Sam4s4().lowLevelInit).make_preferred();
    const fs::path flash = fs::path(Sam4s4().flash).make_preferred();

    const struct {
        const char* name;
        std::vector<fs::path> folders;
        std::optional<MissingAppletFile> missing;
    } cases[] = {
        {"one folder holds both", {empty, initOnly, both}, std::nullopt},
        {"none holds anything", {empty, root.Path() / "not-there"}, MissingAppletFile{empty, init}},
        {"the first lacks the flash applet", {initOnly, empty}, MissingAppletFile{initOnly, flash}},
    };
    // In "none holds anything" the missing file is named in empty, the first folder, and is the
    // init file, the first one it lacks; the folder that does not exist never comes into it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MissingAppletFile> missing = FindMissingApplet(c.folders, Sam4s4());
        // Presence is compared first, so c.missing is only dereferenced when both sides hold a
        // value.
        ASSERT_EQ(missing.has_value(), c.missing.has_value());
        if (missing) {
            EXPECT_EQ(missing->folder, c.missing->folder);
            EXPECT_EQ(missing->file, c.missing->file);
        }
    }
}

// The route asks for the identified chip's files only, in the folders the
// update uses: the one given, when there is one.
TEST(AppletLookup, RouteNamesTheIdentifiedChipsMissingFile)
{
    TempFolder applets;
    Touch(applets.Path() / Sam4s4().lowLevelInit);
    auto server = std::make_shared<FakeSambaServer>();
    server->chipId = 0x28AB09E0;  // SAM4S4
    server->ports = {"\\USBserial\\COM1"};
    server->openable["\\USBserial\\COM1"] = 7;
    FakeSambaFactory factory(server);
    CSambaUpdater samba(factory.Make());
    samba.SetAppletDir(applets.Path());
    // Once a folder is set, the updater searches that folder alone, as AppletFolders does for a
    // chosen folder.
    EXPECT_EQ(samba.AppletSearchFolders(), std::vector<fs::path>{applets.Path()});
    EXPECT_FALSE(samba.MissingApplet()) << "no chip yet, no file to miss";

    ASSERT_TRUE(samba.FindBootloaderPort());
    ASSERT_TRUE(samba.OpenPort());
    ASSERT_EQ(samba.IdentifyChip(), 4);
    const std::optional<MissingAppletFile> missing = samba.MissingApplet();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->folder, applets.Path());
    // Only the init file was touched, so the flash file is the one reported, in the folder that
    // was set.
    EXPECT_EQ(missing->file, fs::path(Sam4s4().flash).make_preferred());

    Touch(applets.Path() / Sam4s4().flash);
    // The answer reflects the file created just now rather than the earlier result.
    EXPECT_FALSE(samba.MissingApplet());
}

}  // namespace
