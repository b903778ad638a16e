// Why a path given as FILE cannot be a firmware file, said in the words a user
// needs (a folder, a device, too big), before the system's own text is used.
#pragma once

#include <optional>
#include <string>

// Nothing when the path names a regular file of less than 4 GiB, or when it
// cannot be looked at (opening it then gives the system's reason).
std::optional<std::string> FirmwareFileProblem(const std::string& utf8Path);
