// What the Windows programs carry for the system: the project's version in
// their version resource, a manifest (common controls 6 for the dialog, DPI
// awareness, long paths, Windows 10 and later), and the dialog's icon.
#include "DialogDriver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::filesystem::path Beside(const wchar_t* name)
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path() / name;
}

std::wstring VersionString(const std::filesystem::path& program, const wchar_t* key)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data()))
        return {};
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + key;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        return {};
    return std::wstring(value);
}

// The resource's bytes, or empty when the program has none of that type and id.
std::string Resource(const std::filesystem::path& program, LPCWSTR type, int id)
{
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    std::string bytes;
    if (module == nullptr)
        return bytes;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type)) {
        const void* data = LockResource(LoadResource(module, found));
        bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return bytes;
}

struct Program {
    const wchar_t* name;
    bool dialog;
};

class Resources : public ::testing::TestWithParam<Program> {};

TEST_P(Resources, CarryTheProjectVersion)
{
    const std::wstring version(VERDANE_VERSION, VERDANE_VERSION + sizeof(VERDANE_VERSION) - 1);
    EXPECT_EQ(VersionString(Beside(GetParam().name), L"FileVersion"), version);
    EXPECT_EQ(VersionString(Beside(GetParam().name), L"ProductVersion"), version);
}

// One product name everywhere: the dialog's window title, which the
// installer's Start-menu entry and Apps & features also show; Task Manager
// shows the file description.
TEST_P(Resources, CarryTheProductNameAndPublisher)
{
    const std::filesystem::path program = Beside(GetParam().name);
    EXPECT_EQ(VersionString(program, L"ProductName"), kDialogTitle);
    EXPECT_EQ(VersionString(program, L"FileDescription").rfind(kDialogTitle, 0), 0u)
        << "the description starts with the product name";
    if (GetParam().dialog) {
        EXPECT_EQ(VersionString(program, L"FileDescription"), kDialogTitle);
    }
    EXPECT_EQ(VersionString(program, L"CompanyName"), L"The verdane developers");
}

TEST_P(Resources, CarryAManifestForWindows10WithDpiAwarenessAndLongPaths)
{
    const std::string manifest = Resource(Beside(GetParam().name), MAKEINTRESOURCEW(24), 1);
    ASSERT_FALSE(manifest.empty());
    for (const char* part : {"asInvoker", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "PerMonitorV2",
                             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos, GetParam().dialog);
}

TEST_P(Resources, TheDialogCarriesTheIcon)
{
    EXPECT_EQ(!Resource(Beside(GetParam().name), MAKEINTRESOURCEW(14), 1).empty(), GetParam().dialog);
}

INSTANTIATE_TEST_SUITE_P(Programs, Resources,
                         ::testing::Values(Program{L"verdane.exe", true}, Program{L"verdane-cli.exe", false}),
                         [](const ::testing::TestParamInfo<Program>& row) {
                             return std::string(row.param.dialog ? "Dialog" : "CommandLine");
                         });

}  // namespace
