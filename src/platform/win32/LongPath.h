// File paths for the wide API beyond MAX_PATH: absolute and with the "\\?\"
// prefix, which also turns off the API's own rewriting of the path.
#pragma once

#include <string>
#include <string_view>

// A UTF-8 path as given by the user or the program; device paths (\\.\COM7,
// \\?\...) come back as they are.
std::wstring LongPath(std::string_view utf8);
std::wstring LongPath(const std::wstring& path);
