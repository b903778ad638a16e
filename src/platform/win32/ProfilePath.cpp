// Where the profile lives on Windows: the user's roaming application data.
#include "platform/Profile.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

std::filesystem::path ApplicationProfilePath()
{
    std::filesystem::path base;
    wchar_t* folder = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)) && folder != nullptr)
        base = folder;
    CoTaskMemFree(folder);
    if (base.empty()) {
        // No profile folder (a service account, say): the temporary folder.
        wchar_t temp[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        base = std::filesystem::path(std::wstring(temp, length <= MAX_PATH ? length : 0));
    }
    return base / L"verdane" / L"verdane.ini";
}
