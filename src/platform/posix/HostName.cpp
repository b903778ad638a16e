/*
 * The machine's host name, or an empty string when gethostname fails.
 */
#include "platform/HostName.h"

#include <climits>
#include <unistd.h>

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}
