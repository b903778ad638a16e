// verdane-cli flash: waits for a printer on either route and updates it the
// way the dialog's workers do (SambaFlash.cpp, UsbFlash.cpp).
#include "ExitCodes.h"
#include "FlashRoutes.h"

#include "ConsoleText.h"
#include "Deadline.h"
#include "SystemError.h"

#include <cstdio>
#include <optional>
#include <thread>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

}  // namespace

std::string Seconds(std::chrono::milliseconds ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", double(ms.count()) / 1000.0);
    return text;
}

std::optional<int> Image::Load()
{
    const int error = file.ReadAll(&data);
    if (error == 0)
        return std::nullopt;
    PrintText(stderr, "cannot use %s: %s\n", path.c_str(), SystemErrorText(error).c_str());
    return kExitNoFile;
}

int RunFlash(const FlashOptions& options)
{
    return RunFlash(options, FlashSeams{});
}

int RunFlash(const FlashOptions& options, FlashSeams seams)
{
    Image image;
    image.path = options.file;
    if (const int error = image.file.Open(options.file); error != 0) {
        PrintText(stderr, "cannot use %s: %s\n", options.file.c_str(), SystemErrorText(error).c_str());
        return kExitNoFile;
    }
    // An empty file would only set the boot bit, or send nothing at all: on a
    // production line that is a wrong file, not an update.
    if (image.Length() == 0) {
        PrintText(stderr, "cannot use %s: the file is empty\n", options.file.c_str());
        return kExitNoFile;
    }

    const Deadline wait(std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000)));
    Attempt attempt;
    for (;;) {
        attempt = {};
        std::optional<int> result;
        if (options.route != "usb" && options.device.empty())
            result = TrySamba(image, options, seams, &attempt);
        if (!result && options.route != "samba" && options.port.empty()) {
            // One USB context for every look, however long --wait lasts.
            if (!seams.usbLayer)
                seams.usbLayer = CreateSystemUsbLayer();
            result = TryUsb(image, options, seams, &attempt);
        }
        if (result)
            return *result;
        if (wait.Expired())
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!attempt.problem.empty()) {
        PrintText(stderr, "%s\n", attempt.problem.c_str());
        return attempt.exitCode != 0 ? attempt.exitCode : kExitDeviceError;
    }
    const std::string within =
        options.waitSeconds > 0
            ? " within " + Seconds(std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000)))
            : "";
    const std::string which = options.device.empty() ? "no printer in update mode" : "no update device " + options.device;
    PrintText(stderr, "%s found%s\n", which.c_str(), within.c_str());
    return kExitNoPrinter;
}
