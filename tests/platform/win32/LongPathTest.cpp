// Long paths on Windows: paths made whole and prefixed for the wide API, and a
// firmware file deeper than MAX_PATH.
#include "platform/FirmwareFile.h"
#include "platform/win32/LongPath.h"
#include "TestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Paths reach the wide API whole and with the long-path prefix; device
// names and prefixed paths as they are.
TEST(LongPath, MakesPathsWholeAndPrefixesThem)
{
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"C:\\fw\\..\\img\\fw.bin", L"\\\\?\\C:\\img\\fw.bin"},
        {"C:/img/fw.bin", L"\\\\?\\C:\\img\\fw.bin"},
        {"\\\\server\\share\\fw.bin", L"\\\\?\\UNC\\server\\share\\fw.bin"},
        {"\\\\?\\C:\\a\\..\\fw.bin", L"\\\\?\\C:\\a\\..\\fw.bin"},
        {"\\\\.\\COM7", L"\\\\.\\COM7"},
        {"COM1", L"\\\\.\\COM1"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(LongPath(std::string(path)), std::wstring(expected)) << path;
}

TEST(FirmwareFile, OpensAFileDeeperThanMaxPath)
{
    TempFolder dir;
    std::filesystem::path deep = dir.Path();
    while (deep.wstring().size() < MAX_PATH + 40) {
        deep /= std::wstring(40, L'd');
        ASSERT_TRUE(CreateDirectoryW(LongPath(deep.wstring()).c_str(), nullptr));
    }
    const std::wstring file = (deep / L"fw.bin").wstring();
    const HANDLE out = CreateFileW(LongPath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(out, "firmware", 8, &written, nullptr));
    CloseHandle(out);

    FirmwareFile firmware;
    ASSERT_EQ(firmware.Open((deep / "fw.bin").string()), 0);
    EXPECT_EQ(firmware.Length(), 8u);
    DeleteFileW(LongPath(file).c_str());
    for (; deep != dir.Path(); deep = deep.parent_path())
        RemoveDirectoryW(LongPath(deep.wstring()).c_str());
}

}  // namespace
