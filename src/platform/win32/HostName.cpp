/*
 * The computer's DNS host name as UTF-8, or empty when the system cannot report it.
 */
#include "platform/HostName.h"

#include "Utf16.h"

#include <windows.h>

std::string HostName()
{
    wchar_t name[256] = {};
    DWORD size = DWORD(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return "";
    return Narrow(name);
}
