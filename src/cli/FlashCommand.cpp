// verdane-cli flash: the image opened and checked as a file, then one printer
// (SingleFlash.cpp) or every printer (Station.cpp) updated.
#include "Console.h"
#include "ExitCodes.h"
#include "FirmwareFileCheck.h"
#include "FlashRoutes.h"
#include "Station.h"

#include "platform/AppendWhole.h"
#include "platform/Sha256.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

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

}  // namespace

std::string Seconds(std::chrono::milliseconds ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", double(ms.count()) / 1000.0);
    return text;
}

std::optional<Refusal> Image::Load()
{
    const int error = file.ReadAll(&data);
    if (error == 0)
        return std::nullopt;
    return Refusal{"cannot read " + path, SystemErrorText(error), kExitNoFile};
}

std::optional<Refusal> Image::Scan(const std::function<bool(std::span<const std::uint8_t>)>& take) const
{
    constexpr std::uint32_t kPiece = 64 * 1024;
    std::vector<std::uint8_t> piece(std::min(kPiece, Length()));
    for (std::uint32_t at = 0; at < Length();) {
        const std::uint32_t size = std::min(kPiece, Length() - at);
        if (const int error = file.ReadAt(at, piece.data(), size); error != 0)
            return Refusal{"cannot read " + path, SystemErrorText(error), kExitNoFile};
        if (!take({piece.data(), size}))
            break;
        at += size;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> Image::FirstByte() const
{
    if (Length() == 0)
        return std::nullopt;
    if (data)
        return data[0];
    std::uint8_t byte = 0;
    return file.ReadAt(0, &byte, 1) == 0 ? std::optional(byte) : std::nullopt;
}

std::string Image::Sha256() const
{
    return data ? Sha256::Hex({data.get(), Length()}) : std::string();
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
    // A log that cannot be written is found before any printer is touched:
    // an update that leaves no record is what the log is there to prevent.
    if (!options.logPath.empty())
        if (const int error = AppendWhole(options.logPath, ""); error != 0) {
            Report("cannot add to the log " + options.logPath, SystemErrorText(error));
            return kExitCantCreate;
        }
    if (options.all || options.watch)
        return RunStation(image, options, std::move(seams));
    return FlashOne(image, options, std::move(seams));
}
