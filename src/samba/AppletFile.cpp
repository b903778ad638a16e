// Reading an applet file and the checks that keep it inside the SRAM it may use.
#include "AppletFile.h"

#include "AppletMailbox.h"
#include "MonitorStack.h"
#include "platform/FirmwareFile.h"

#include <cstdio>

namespace {

// An applet is written at the applet address and must end inside SRAM,
// which starts here.
constexpr std::uint32_t kSramAddress = 0x20000000;

std::uint32_t WordOf(const std::uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
}

// Judged before reading: an empty file runs whatever SRAM holds, and a large
// one would overwrite the monitor's own memory or miss SRAM.
std::string SizeRefusal(std::uint32_t length, std::uint32_t sramBytes)
{
    const std::uint32_t room = sramBytes - (kAppletAddress - kSramAddress);
    if (length == 0)
        return "file empty";
    if (length > room)
        return "file of " + std::to_string(length) + " bytes does not fit the " + std::to_string(room) +
               " bytes of SRAM past the applet address";
    return {};
}

// The image and the stack it brings (vector word 0, when in SRAM) must end
// below the monitor's stack with room to spare.
std::string StackRefusal(const std::uint8_t* image, std::uint32_t length, std::uint32_t sramLimit)
{
    if (sramLimit == 0)
        return {};
    const std::uint32_t stack = length >= 4 ? WordOf(image) : 0;
    std::uint64_t end = std::uint64_t(kAppletAddress) + length;
    if (stack > kSramAddress && stack > end)
        end = stack;
    if (end <= sramLimit)
        return {};
    char detail[96];
    std::snprintf(detail, sizeof detail, "the ROM monitor's stack at 0x%08X leaves no room for it",
                  unsigned(sramLimit + kMonitorStackMargin));
    return detail;
}

bool Offers(const std::uint8_t* image, std::uint32_t length, std::uint32_t feature)
{
    return length >= kAppletMarkOffset + 8 && WordOf(image + kAppletMarkOffset) == kAppletMark &&
           (WordOf(image + kAppletMarkOffset + 4) & feature) != 0;
}

}  // namespace

AppletFile ReadAppletFile(const std::filesystem::path& path, std::uint32_t sramBytes, std::uint32_t sramLimit)
{
    AppletFile applet;
    // Read as firmware files are: a regular file only, and whole, or not at all.
    FirmwareFile file;
    if (file.Open(path.string()) != 0) {
        applet.refusal = "file missing";
        return applet;
    }
    applet.refusal = SizeRefusal(file.Length(), sramBytes);
    if (!applet.refusal.empty())
        return applet;
    if (file.ReadAll(&applet.image) != 0) {
        applet.refusal = "file unreadable";
        return applet;
    }
    applet.length = file.Length();
    applet.refusal = StackRefusal(applet.image.get(), applet.length, sramLimit);
    applet.offersChecksum = Offers(applet.image.get(), applet.length, kAppletFeatureChecksum);
    applet.offersUniqueId = Offers(applet.image.get(), applet.length, kAppletFeatureUniqueId);
    return applet;
}
