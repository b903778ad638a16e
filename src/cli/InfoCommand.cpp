// verdane-cli info: what the chip says about itself, read from it without
// changing it, as a short table or one JSON object.
#include "Console.h"
#include "ExitCodes.h"
#include "FailureExits.h"
#include "MonitorPrinter.h"
#include "PrinterUpdate.h"
#include "ServiceCommands.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// Formats the id as "0x" and eight zero-padded uppercase hex digits, e.g. 0x1A becomes
// "0x0000001A"; the 11 characters with the terminator fit the 16-byte buffer.
std::string HexId(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

// The keys, in this order, are the command's interface: scripts read them.
nlohmann::ordered_json InfoJson(const CSambaUpdater& samba)
{
    const ChipFacts& facts = samba.Facts();
    const std::vector<std::uint32_t>& regions = facts.flash.lockRegionBytes;
    // unique_id is null rather than an empty string when it was not read, and lock_region_bytes
    // gives only the first region's size, 0 when the list is empty.
    return {
        {"chip", ChipIdTable[samba.ChipIndex()].name},
        {"chip_id", HexId(samba.ChipId())},
        {"unique_id", facts.uniqueId.empty() ? nlohmann::json(nullptr) : nlohmann::json(facts.uniqueId)},
        {"flash_bytes", facts.flash.flashBytes},
        {"page_bytes", facts.flash.pageBytes},
        {"lock_region_bytes", regions.empty() ? 0 : regions.front()},
        {"locked_regions", facts.LockedRegions()},
        {"boot_from_flash", facts.BootsFromFlash()},
        {"security_bit", facts.SecurityBit()},
    };
}

std::string Yes(bool value)
{
    return value ? "yes" : "no";
}

void PrintTable(const nlohmann::ordered_json& info)
{
    std::string locked;
    // Joins the region numbers with single spaces, e.g. [0, 3] gives "0 3"; an empty array leaves
    // the text empty, which the table shows as "none".
    for (const auto& region : info["locked_regions"])
        locked += (locked.empty() ? "" : " ") + std::to_string(region.get<std::uint32_t>());
    const auto row = [](const char* key, const std::string& value) {
        // Pads each key to 19 columns so the values line up; the longest key, "lock_region_bytes",
        // has 17 characters and keeps two spaces.
        ConsoleLine(std::string(key) + std::string(19 - std::string(key).size(), ' ') + value);
    };
    row("chip", info["chip"].get<std::string>());
    row("chip_id", info["chip_id"].get<std::string>());
    row("unique_id", info["unique_id"].is_null() ? "(not read: the flash applet does not offer it)"
                                                 : info["unique_id"].get<std::string>());
    row("flash_bytes", std::to_string(info["flash_bytes"].get<std::uint32_t>()));
    row("page_bytes", std::to_string(info["page_bytes"].get<std::uint32_t>()));
    row("lock_region_bytes", std::to_string(info["lock_region_bytes"].get<std::uint32_t>()));
    row("locked_regions", locked.empty() ? "none" : locked);
    row("boot_from_flash", Yes(info["boot_from_flash"].get<bool>()));
    row("security_bit", Yes(info["security_bit"].get<bool>()));
}

}  // namespace

int RunInfo(const InfoOptions& options, FlashSeams seams)
{
    CSambaUpdater samba(seams.sambaServer);
    samba.SetAppletDir(options.appletDir);
    MonitorPrinter printer;
    // Each check runs only while the earlier ones raised no refusal, so the first refusal is the
    // one reported.
    std::optional<Refusal> refused = OpenMonitorPrinter(samba, options.port, seams, "read", &printer);
    if (!refused)
        refused = RefuseMissingApplets(samba, options.appletDir);
    if (!refused && !samba.ReadChipFacts()) {
        const UpdateFailure& failure = samba.Failure();
        const auto [what, why] = DescribeSambaFailure(failure, 0, printer.name);
        refused = Refusal{what, why, ExitCodeOf(failure.step, failure.kind, 0)};
    }
    if (refused) {
        // The port and server are let go before the refusal is reported, on this path as on the
        // success path.
        samba.ReleasePortAndServer();
        Report(refused->what, refused->why);
        return ExitOf(*refused);
    }
    // Built before the release because InfoJson reads the chip's identity and facts from samba.
    const nlohmann::ordered_json info = InfoJson(samba);
    samba.ReleasePortAndServer();
    if (options.json)
        ConsoleLine(info.dump());
    else
        PrintTable(info);
    return kExitOk;
}
