// The system's own text for an errno value, in Chinese (PRC) where the system
// has that translation.
#pragma once

#include <optional>
#include <string>

// Nothing when the system has no Chinese text for the code (no zh_CN locale, or
// an untranslated or unknown code); callers then show their own fallback.
std::optional<std::string> SystemErrorTextZh(int code);
