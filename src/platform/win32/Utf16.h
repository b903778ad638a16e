// UTF-8 (our strings) to UTF-16 (Windows' wide API) and back.
#pragma once

#include <string>
#include <string_view>

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
