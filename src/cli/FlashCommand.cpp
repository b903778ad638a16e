// verdane-cli flash: waits for a printer on either route and updates it the
// way the dialog's workers do (SambaFlash.cpp, UsbFlash.cpp).
#include "Console.h"
#include "ExitCodes.h"
#include "FirmwareFileCheck.h"
#include "FlashRoutes.h"
#include "Station.h"

#include "platform/Deadline.h"
#include "platform/SystemError.h"

#include <cstdio>
#include <optional>
#include <thread>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

std::chrono::milliseconds WaitTime(const FlashOptions& options)
{
    return std::chrono::milliseconds(std::int64_t(options.waitSeconds * 1000));
}

// Opens FILE; the exit code and the line when it cannot be a firmware file.
std::optional<int> OpenImage(Image& image)
{
    if (const std::optional<std::string> problem = FirmwareFileProblem(image.path)) {
        Report("cannot use " + image.path, *problem);
        return kExitNoFile;
    }
    if (const int error = image.file.Open(image.path); error != 0) {
        Report("cannot use " + image.path, SystemErrorText(error));
        return kExitNoFile;
    }
    // An empty file would only set the boot bit, or send nothing at all: on a
    // production line that is a wrong file, not an update.
    if (image.Length() == 0) {
        Report("cannot use " + image.path, "the file is empty");
        return kExitNoFile;
    }
    return std::nullopt;
}

int NoPrinter(const FlashOptions& options)
{
    const std::string within = options.waitSeconds > 0 ? " within " + Seconds(WaitTime(options)) : "";
    if (!options.device.empty())
        Report("cannot open update device " + options.device, "no such device" + within + " (see verdane-cli list)");
    else
        Report("no printer found", "none in update mode on " +
                                       std::string(options.route == "auto" ? "either route" : "that route") + within);
    return kExitNoPrinter;
}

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
    Report("cannot read " + path, SystemErrorText(error));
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
    if (const std::optional<int> refused = OpenImage(image))
        return *refused;
    if (options.all || options.watch)
        return RunStation(image, options, std::move(seams));

    const Deadline wait(WaitTime(options));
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
    if (!attempt.what.empty()) {
        Report(attempt.what, attempt.why);
        return attempt.exitCode != 0 ? attempt.exitCode : kExitDeviceError;
    }
    return NoPrinter(options);
}
