// Options of verdane-cli flash that cannot go together.
#include "Commands.h"

#include <cmath>

// The checks run in a fixed order and only the first conflict found is returned, so a user fixes
// one at a time.
std::optional<std::string> FlashOptionsConflict(const FlashOptions& options)
{
    // This rejects NaN and infinity; a negative wait is not refused here.
    if (!std::isfinite(options.waitSeconds))
        return "--wait takes a number of seconds";
    if (options.all && options.watch)
        return "--all updates the printers there now and ends, --watch goes on taking them until Ctrl-C: give one";
    if ((options.all || options.watch) && (!options.port.empty() || !options.device.empty()))
        return std::string(options.watch ? "--watch" : "--all") +
               " updates every printer found: it cannot go with --port or --device";
    if (!options.port.empty() && !options.device.empty())
        return "--port and --device name two different printers: give one";
    // Comparing an empty optional with Route::Usb gives false, so with the route left automatic,
    // --port and --device are each allowed.
    if (!options.port.empty() && options.route == Route::Usb)
        return "--port names a ROM-monitor port: it cannot go with --route usb";
    if (!options.device.empty() && options.route == Route::Samba)
        return "--device names a USB update device: it cannot go with --route samba";
    return std::nullopt;
}
