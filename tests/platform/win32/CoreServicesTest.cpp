// The core's Windows services on the real API: firmware files, the profile
// (with a folder name outside the ANSI code page), error texts, the module's
// own path, worker threads and the UTF-8 command line.
#include "platform/CommandLine.h"
#include "platform/FirmwareFile.h"
#include "platform/ModulePath.h"
#include "platform/Profile.h"
#include "platform/SystemError.h"
#include "TestFiles.h"
#include "platform/WorkerThread.h"

#include <winerror.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

// The test folders' names lie outside the ANSI code page.
constexpr const char* kFolderPrefix = "verdane-测试-";

TEST(FirmwareFile, ReadsAFileWholeUnderANameOutsideTheCodePage)
{
    TempFolder dir(kFolderPrefix);
    // The length is given because the data starts with a zero byte; without it the string would be
    // empty.
    const std::string bytes("\x00\x01\xFF firmware", 12);
    // Binary mode, so no line-end translation changes the bytes.
    std::ofstream(dir.Path() / "fw.bin", std::ios::binary) << bytes;
    FirmwareFile file;
    // Open returns 0 on success and the system's error code otherwise, as the refusal cases below
    // check.
    ASSERT_EQ(file.Open(dir.File("fw.bin")), 0);
    EXPECT_EQ(file.Length(), bytes.size());
    std::unique_ptr<std::uint8_t[]> block;
    // ReadAll hands the whole file over in a newly allocated buffer.
    ASSERT_EQ(file.ReadAll(&block), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), bytes.size()), bytes);
}

// A piece read where it lies moves nothing: the whole file still loads whole.
TEST(FirmwareFile, ReadsAPieceWhereItLiesThenTheWhole)
{
    TempFolder dir(kFolderPrefix);
    const std::string bytes = "0123456789abcdef";
    std::ofstream(dir.Path() / "fw.hex", std::ios::binary) << bytes;
    FirmwareFile file;
    ASSERT_EQ(file.Open(dir.File("fw.hex")), 0);
    std::uint8_t piece[4] = {};
    // Four bytes at offset 10 of the 16-byte file are "abcd".
    ASSERT_EQ(file.ReadAt(10, piece, 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece), 4), "abcd");
    // Offset 14 plus 4 runs two bytes past the end, and that is an error rather than a short read.
    EXPECT_NE(file.ReadAt(14, piece, 4), 0) << "past the end";
    std::unique_ptr<std::uint8_t[]> block;
    // All 16 bytes still come back, so the earlier ReadAt left no position that ReadAll depends
    // on.
    ASSERT_EQ(file.ReadAll(&block), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), bytes.size()), bytes);
}

TEST(FirmwareFile, LoadsWhileAnotherProgramWritesIt)
{
    TempFolder dir(kFolderPrefix);
    // The writer stays open during Open, so Open must allow a writer to share the file.
    std::ofstream writer(dir.Path() / "open.bin", std::ios::binary);
    writer << "abc";
    writer.flush();
    FirmwareFile file;
    EXPECT_EQ(file.Open(dir.File("open.bin")), 0);
}

struct OpenCase {
    const char* name;
    std::string path;  // relative to the test folder, or absolute
    int error;
};

TEST(FirmwareFile, RefusesWhatIsNoFileWithTheSystemsCode)
{
    TempFolder dir(kFolderPrefix);
    std::filesystem::create_directories(dir.Path() / "folder");
    // A folder gives access denied and the NUL device gives not supported: Open accepts only a
    // plain file.
    const OpenCase cases[] = {
        {"missing", dir.File("missing.bin"), ERROR_FILE_NOT_FOUND},
        {"folder", dir.File("folder"), ERROR_ACCESS_DENIED},
        {"device", "NUL", ERROR_NOT_SUPPORTED},
    };
    for (const OpenCase& c : cases) {
        FirmwareFile file;
        EXPECT_EQ(file.Open(c.path), c.error) << c.name;
    }
}

TEST(Profile, RoundTripInAFolderOutsideTheCodePage)
{
    TempFolder dir(kFolderPrefix);
    // The subfolder does not exist yet, so the first write has to create it under a non-ANSI name.
    const std::filesystem::path file = dir.Path() / u8"子目录" / "verdane.ini";
    ASSERT_TRUE(WritePrivateProfileString("Firmware Directory", "Path", "\\固件\\", file));
    ASSERT_TRUE(WritePrivateProfileString("Firmware Directory", "Path", "\\firmware\\", file)) << "replaces the file";
    EXPECT_EQ(GetPrivateProfileString("Firmware Directory", "Path", "", 260, file), "\\firmware\\");
    std::size_t files = 0;
    // Counts regular files only, so a leftover temporary would raise the count above one.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

TEST(Profile, LivesInTheUsersApplicationData)
{
    // Only the last two names and that the path is absolute are checked, since the rest depends on
    // the user.
    const std::filesystem::path path = ApplicationProfilePath();
    EXPECT_EQ(path.filename(), "verdane.ini");
    EXPECT_EQ(path.parent_path().filename(), "verdane");
    EXPECT_TRUE(path.is_absolute()) << path.string();
}

TEST(SystemError, TextsComeFromTheSystem)
{
    const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_NE(text, "error 2");
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n') << "one line for the command line";
    // A code with no system text falls back to "error" and the code in decimal.
    EXPECT_EQ(SystemErrorText(0x7FFFFFF0), "error 2147483632") << "a code the system has no text for";
    // Chinese texts exist only where the system has them; a code without any
    // text never gives one.
    EXPECT_FALSE(SystemErrorTextZh(0x7FFFFFF0).has_value());
}

TEST(ModulePath, IsThisProgram)
{
    EXPECT_EQ(ExecutablePath().filename(), "win_platform_tests.exe");
    // The folder is the executable's own parent folder.
    EXPECT_EQ(ExecutableDir(), ExecutablePath().parent_path());
}

std::atomic<int> g_ran{0};

// Adds the value its parameter points to, so the total shows that the parameter reached the
// thread.
unsigned CountRun(void* param)
{
    g_ran.fetch_add(*static_cast<int*>(param));
    return 0;
}

TEST(WorkerThread, RunsTheProcedureWithItsParameter)
{
    // Static, so the value outlives the test body even if the thread starts late.
    static int step = 5;
    g_ran = 0;
    ASSERT_TRUE(AfxBeginThread(CountRun, &step));
    // Polls every 10 ms for at most 500 rounds, about five seconds, until the thread has run.
    for (int i = 0; i < 500 && g_ran.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_ran.load(), 5);
}

TEST(CommandLine, ArgumentsAreUtf8)
{
    // The argv passed in is ignored: the arguments come from the wide command line, so argv[0]
    // names this test program.
    char program[] = "ignored";
    char* argv[] = {program, nullptr};
    Utf8CommandLine line(1, argv);
    ASSERT_GE(line.Argc(), 1);
    // The list ends with a null pointer, as argv does.
    EXPECT_EQ(line.Argv()[line.Argc()], nullptr);
    EXPECT_NE(std::string(line.Argv()[0]).find("win_platform_tests"), std::string::npos) << "from the wide command line";
}

}  // namespace
