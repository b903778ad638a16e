// The order in which the worker looks for applet files.
#include "samba/AppletLookup.h"
#include "samba/SambaUpdater.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

const AppletPaths& Sam4s4() { return AppletPathTable[4]; }

void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "applet";
}

TEST(AppletLookup, ChosenFolderIsTheOnlyOne)
{
    EXPECT_EQ(AppletFolders("/opt/applets", "/usr/bin"), std::vector<fs::path>{"/opt/applets"});
}

TEST(AppletLookup, ProgramFolderThenTheInstalledDataFolder)
{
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
    Touch(a / Sam4s4().lowLevelInit);  // only one of the two
    Touch(b / Sam4s4().lowLevelInit);
    Touch(b / Sam4s4().flash);
    Touch(c / Sam4s4().lowLevelInit);
    Touch(c / Sam4s4().flash);
    EXPECT_EQ(AppletFolder({a, b, c}, Sam4s4()), b);
    EXPECT_EQ(AppletFolder({c, b}, Sam4s4()), c);
    EXPECT_EQ(AppletFolder({a}, AppletPathTable[0]), a) << "none holds them: the first, to name the missing file";
}

}  // namespace
