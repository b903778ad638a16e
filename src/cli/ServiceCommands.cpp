// What the service commands add to flash's option checks, and the trace.
#include "ServiceCommands.h"

#include "Console.h"
#include "ExitCodes.h"

#include "platform/Trace.h"

#include <cstdlib>

// Every check needs --reset, so without it there is never a conflict. Only the first match is
// returned: --reset --dry-run --device reports the dry-run message alone.
std::optional<std::string> ServiceFlashConflict(const FlashOptions& options)
{
    if (options.reset && options.dryRun)
        return "--dry-run writes nothing, so there is no new firmware to --reset into: give one of them";
    if (options.reset && options.route == Route::Usb)
        return "--reset resets a chip through its ROM monitor: it cannot go with --route usb";
    if (options.reset && !options.device.empty())
        return "--reset resets a chip through its ROM monitor: it cannot go with --device";
    return std::nullopt;
}

std::optional<int> StartCommandTrace(const std::string& path)
{
    std::string file = path;
    // --trace wins over VERDANE_TRACE, which is read only when the option is absent or empty.
    // Example: --trace a.txt with VERDANE_TRACE=b.txt traces to a.txt.
    if (file.empty())
        if (const char* variable = std::getenv("VERDANE_TRACE"))
            file = variable;
    if (file.empty())
        return std::nullopt;
    std::string why;
    // The header names the program and its version; on failure StartTrace fills why, which is then
    // reported with exit 73.
    if (StartTrace(file, std::string("verdane-cli ") + VERDANE_VERSION, &why))
        return std::nullopt;
    Report("cannot write the trace " + file, why);
    return kExitCantCreate;
}
