// The system's own text for an error code (an errno value on POSIX, a
// GetLastError value on Windows), in Chinese (PRC) where the system has that
// translation.
#pragma once

#include <optional>
#include <string>

// Nothing when the system has no Chinese text for the code (no zh_CN locale, or
// an untranslated or unknown code); callers then show their own fallback.
std::optional<std::string> SystemErrorTextZh(int code);

// The system's own text for a code, in the user's language, for the command
// line: strerror on POSIX, FormatMessageW on Windows (GetLastError values).
// Never empty: a code the system has no text for reads "error N".
std::string SystemErrorText(int code);
