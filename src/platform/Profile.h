// The application's private profile file: a text file of [sections] and
// key=value lines, read and written one value at a time with the usual INI
// rules (names compared without regard to case, blanks around them ignored).
// Writes replace the file atomically: a temporary file, then a rename.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The value of key in section, or fallback when there is none; at most
// maxChars - 1 characters are returned, as from a buffer of maxChars.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, std::size_t maxChars,
                                    const std::filesystem::path& file);

// Sets key in section (both created when missing). False when the file could
// not be written; the old file is then left as it was.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::filesystem::path& file);

// $XDG_CONFIG_HOME/verdane/verdane.ini, else ~/.config/verdane/verdane.ini;
// on Windows %APPDATA%\verdane\verdane.ini (the user's roaming profile).
std::filesystem::path ApplicationProfilePath();
