/*
 * Reads a REG_MULTI_SZ device property in two SetupAPI calls, the first only for its size, and
 * splits the list into UTF-8 strings.
 */
#include "DeviceProperties.h"

#include "Utf16.h"

#include <cwchar>

std::vector<std::string> MultiSzProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    std::vector<std::string> ids;
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0)
        return ids;
    std::wstring buffer(size / sizeof(wchar_t) + 2, L'\0');  // room for the two terminators
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()), size, nullptr) ||
        type != REG_MULTI_SZ)
        return ids;
    // The zeroed spare characters end this walk at an empty string even when the returned data
    // lacks its terminators.
    for (const wchar_t* id = buffer.c_str(); *id != L'\0'; id += wcslen(id) + 1)
        ids.push_back(Narrow(id));
    return ids;
}
