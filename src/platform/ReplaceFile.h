// Replacing a small file as a whole: the file is either the old one or the
// new one afterwards, never a part of one, even if the system stops midway.
#pragma once

#include <filesystem>
#include <string_view>

// Writes text to a temporary file beside file (creating the folder when
// missing), flushes it to the disk and renames it over file. False when that
// failed; the old file is then left as it was.
bool ReplaceFileContents(const std::filesystem::path& file, std::string_view text);
