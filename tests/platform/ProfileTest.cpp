// The private profile file: INI rules, the section name kept as it stands,
// atomic replacement.
#include "platform/Profile.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

// Each test gets its own temporary folder, and the profile sits one level down in "sub". RoundTrip
// writes without creating that folder first, so a write must make it.
class ProfileTest : public ::testing::Test {
protected:
    TempFolder dir;
    std::filesystem::path file() const { return dir.Path() / "sub" / "p.ini"; }
    std::string Get(const char* section, const char* key, std::size_t max = 260)
    {
        return GetPrivateProfileString(section, key, "<none>", max, file());
    }
};

TEST_F(ProfileTest, MissingFileGivesTheFallback)
{
    EXPECT_EQ(Get("Firmware Directory", "Path"), "<none>");
}

TEST_F(ProfileTest, RoundTripKeepsTheSectionNameAsItStands)
{
    ASSERT_TRUE(WritePrivateProfileString("Firmware Directory", "Path", "/home/u/fw/", file()));
    EXPECT_EQ(Get("Firmware Directory", "Path"), "/home/u/fw/");
    // The file is written with bare "\n" line ends and no blanks around '='. The section name
    // keeps its capitals and its space.
    EXPECT_EQ(ReadFile(file()), "[Firmware Directory]\nPath=/home/u/fw/\n");
}

TEST_F(ProfileTest, NamesMatchWithoutRegardToCaseOrBlanks)
{
    std::filesystem::create_directories(file().parent_path());
    // CRLF line ends, blanks inside the brackets and around key and value, and another letter case
    // are all ignored in matching. The value comes back trimmed.
    std::ofstream(file()) << "[ firmware directory ]\r\n  PATH =  /a/b/  \r\n";
    EXPECT_EQ(Get("Firmware Directory", "Path"), "/a/b/");
}

TEST_F(ProfileTest, ReplacesTheValueAndKeepsEverythingElse)
{
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << "; note\n[Other]\nPath=x\n\n[Firmware Directory]\nPath=/old/\nKeep=1\n";
    ASSERT_TRUE(WritePrivateProfileString("Firmware Directory", "Path", "/new/", file()));
    // The output is byte for byte the input except for the one value. The comment, the blank line,
    // the other section and the other key all survive the rewrite.
    EXPECT_EQ(ReadFile(file()), "; note\n[Other]\nPath=x\n\n[Firmware Directory]\nPath=/new/\nKeep=1\n");
    // A new key goes into an existing section. The reads after it show that the earlier values in
    // both sections still stand.
    ASSERT_TRUE(WritePrivateProfileString("Other", "Added", "2", file()));
    EXPECT_EQ(Get("Other", "Added"), "2");
    EXPECT_EQ(Get("Other", "Path"), "x");
    EXPECT_EQ(Get("Firmware Directory", "Path"), "/new/");
}

TEST_F(ProfileTest, ReadsAtMost259Characters)
{
    std::string longValue = "/" + std::string(300, 'a');
    ASSERT_TRUE(WritePrivateProfileString("S", "K", longValue, file()));
    // 301 characters are stored and 259 come back.
    EXPECT_EQ(Get("S", "K").size(), 259u);
    // Multi-byte characters count as one and are never cut in half.
    std::string chinese;
    for (int i = 0; i < 300; ++i)
        chinese += "固";
    ASSERT_TRUE(WritePrivateProfileString("S", "K", chinese, file()));
    // Each "固" is three UTF-8 bytes, so 259 characters are 777 bytes. A limit of 259 bytes would
    // cut the 87th character in half.
    EXPECT_EQ(Get("S", "K"), chinese.substr(0, 259 * 3));
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "old", file()));
    // A folder where the temporary file would go makes the write fail.
    std::filesystem::path blocker = file();
    // Assumes the write's temporary is the target path plus ".tmp" and this process's id. A folder
    // under that name stops the temporary from being created.
    blocker += ".tmp" + std::to_string(::getpid());
    std::filesystem::create_directory(blocker);
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "new", file()));
    // After the failed write, the earlier file is intact and still reads "old".
    EXPECT_EQ(Get("S", "K"), "old");
    std::filesystem::remove(blocker);
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "new", file()));
    // Once the blocker is gone the write succeeds and leaves no temporary under that name.
    EXPECT_FALSE(std::filesystem::exists(blocker));
}

TEST(ProfilePath, FollowsXdgConfigHome)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copies the value before setenv, which may reuse the storage getenv pointed to. The original
    // is restored or unset afterwards so later tests see the environment unchanged.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg-test", 1);
    // The profile is XDG_CONFIG_HOME, then "verdane", then "verdane.ini".
    EXPECT_EQ(ApplicationProfilePath(), std::filesystem::path("/tmp/cfg-test/verdane/verdane.ini"));
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
