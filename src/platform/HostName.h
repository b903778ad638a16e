// The name of the machine the program runs on, for records that several
// stations write into one place.
#pragma once

#include <string>

// The system's host name (Windows: the computer's DNS host name), as UTF-8;
// empty when the system does not say.
std::string HostName();
