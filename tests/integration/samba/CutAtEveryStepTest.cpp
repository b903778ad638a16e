// A whole update with our applets, cut off after each monitor command in
// turn, on a printer whose old firmware is locked and boots from flash. After
// every cut the chip must come up in something that starts: the old image
// untouched with the boot bit still set, the complete new image with the bit
// set, or its ROM monitor (the bit clear), ready for another try. Never a
// boot into a half-written or wrong flash.
#include "SimHarness.h"
#include "TestSupport.h"
#include "samba/UpdateState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace simharness;

enum class Boot { OldImage, NewImage, RomMonitor, Broken };

const char* NameOf(Boot boot)
{
    switch (boot) {
    case Boot::OldImage: return "the old image";
    case Boot::NewImage: return "the new image";
    case Boot::RomMonitor: return "the ROM monitor";
    case Boot::Broken: return "a broken flash";
    }
    return "";
}

sim::SimConfig OldFirmwareBootingFromFlash(std::optional<std::uint32_t> unplugAfter)
{
    sim::SimConfig config = Config("sam3s2");
    config.oldFirmware = true;
    config.bootFromFlash = true;
    config.monitorFaults.unplugAfter = unplugAfter;
    return config;
}

// Firmware that can start: its stack pointer in SRAM, its reset vector a
// Thumb address inside it. 60 KB on a SAM3S2: three chunks of the applet's
// 27 KB buffer, so that cuts fall between writes (a chunk's write is one
// applet run, which a cut between commands does not split).
std::vector<std::uint8_t> NewFirmware()
{
    std::vector<std::uint8_t> image = Image(60 * 1024);
    const std::uint32_t words[2] = {0x20008000, 0x00400101};
    std::memcpy(image.data(), words, sizeof words);
    return image;
}

struct Cut {
    Boot boot = Boot::Broken;
    std::uint32_t commands = 0;  // what the monitor was sent
};

// One update, unplugged when the command after `after` arrives (none: never).
Cut UpdateCutAfter(std::optional<std::uint32_t> after, const std::vector<std::uint8_t>& oldFlash,
                   const std::vector<std::uint8_t>& image)
{
    MonitorTimeouts timeouts = QuickTimeouts();
    timeouts.reply = std::chrono::milliseconds(200);
    RouteOnSim route(OldFirmwareBootingFromFlash(after), false, timeouts);
    CSambaUpdater samba(route.Factory());
    if (route.Connect(samba) >= 0) {  // else cut before the update began
        Load(samba, image);
        samba.SetAppletDir(VERDANE_APPLET_DIR);
        samba.StartUpdate();
        while (samba.WorkerState() == Updating)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    samba.ReleasePortAndServer();
    route.pty.Stop();
    const sim::Chip& chip = route.device.chip();
    Cut cut{Boot::Broken, route.device.monitor().CommandCount()};
    const auto flash = chip.Flash();
    if (!chip.Gpnvm(1))
        cut.boot = Boot::RomMonitor;
    else if (std::equal(flash.begin(), flash.end(), oldFlash.begin(), oldFlash.end()))
        cut.boot = Boot::OldImage;
    else if (std::equal(image.begin(), image.end(), flash.begin()))
        cut.boot = Boot::NewImage;
    EXPECT_TRUE(chip.Faults().Entries().empty()) << chip.Faults().Entries().front();
    return cut;
}

TEST(CutAtEveryStep, ThePrinterAlwaysStartsTheOldImageTheNewOneOrItsMonitor)
{
    const std::vector<std::uint8_t> image = NewFirmware();
    const std::vector<std::uint8_t> oldFlash = [] {
        sim::SimDevice device(OldFirmwareBootingFromFlash(std::nullopt));
        const auto bytes = device.chip().Flash();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }();

    const Cut whole = UpdateCutAfter(std::nullopt, oldFlash, image);
    ASSERT_EQ(whole.boot, Boot::NewImage) << "the update itself must work";
    ASSERT_GT(whole.commands, 20u);

    std::map<Boot, int> seen;
    for (std::uint32_t after = 1; after < whole.commands; ++after) {
        const Cut cut = UpdateCutAfter(after, oldFlash, image);
        EXPECT_NE(cut.boot, Boot::Broken) << "cut after command " << after << " of " << whole.commands;
        ++seen[cut.boot];
    }
    // The cuts reach every phase: before the boot bit is cleared, while the
    // flash is changing, and after the bit is set again.
    for (const Boot boot : {Boot::OldImage, Boot::RomMonitor, Boot::NewImage})
        EXPECT_GT(seen[boot], 0) << NameOf(boot);
}

}  // namespace
