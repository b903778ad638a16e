// Where the profile lives on a POSIX desktop: the XDG configuration folder.
#include "platform/Profile.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

std::filesystem::path ApplicationProfilePath()
{
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        base = std::filesystem::path(home) / ".config";
    else
        base = std::filesystem::path("/tmp") / ("verdane-" + std::to_string(::getuid()));
    return base / "verdane" / "verdane.ini";
}
