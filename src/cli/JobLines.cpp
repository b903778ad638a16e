// The texts of the three actions.
#include "JobLines.h"

#include "Progress.h"

#include <cstdio>
#include <filesystem>

namespace {

// Renders seconds with one decimal and a unit, e.g. 2.46 gives "2.5 s".
std::string Tenths(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

const char* kResetLine = "the chip was reset: the printer starts its new firmware";

}  // namespace

std::string StartLine(const FlashOptions& options, const std::string& target, const std::string& file,
                      std::uint64_t bytes)
{
    const std::string size = std::to_string(bytes) + " bytes";
    // Verify-only is tested before the dry run, so when both are set the line describes a verify.
    if (options.verifyOnly)
        return "verifying " + target + " against " + file + " (" + size + ")";
    if (options.dryRun)
        return "dry run: " + target + " with " + size;
    return "updating " + target + " with " + size;
}

std::vector<std::string> DoneLines(const FlashOptions& options, const UpdateRecord& record,
                                   std::chrono::steady_clock::duration took)
{
    const double seconds = std::chrono::duration<double>(took).count();
    // The verify line names only the image's file name, e.g. "/home/u/fw.bin" is shown as
    // "fw.bin".
    if (record.action == "verify")
        return {"the flash holds the " + std::to_string(record.imageBytes) + " bytes of " +
                    std::filesystem::path(record.imagePath).filename().string() +
                " (checked in " + Tenths(seconds) + ")"};
    if (record.action == "dry-run")
        return {"dry run: the update would start; nothing was written"};
    // An update always has its "wrote" line first; the line about a missing reset is added only
    // when a reset was asked for and the record says none took place.
    std::vector<std::string> lines{FinishedLine(record.imageBytes, took, record.verified)};
    if (record.chipReset)
        lines.emplace_back(kResetLine);
    else if (options.reset)
        lines.emplace_back("the chip was not reset: its boot-from-flash bit is clear");
    return lines;
}

std::string DoneSummary(const UpdateRecord& r)
{
    // The summary takes its time from record.seconds, not from a measured duration as DoneLines
    // does.
    if (r.action == "verify")
        return "equal: " + std::to_string(r.imageBytes) + " bytes checked in " + Tenths(r.seconds);
    if (r.action == "dry-run")
        return "the update would start (dry run: nothing written)";
    // Uses bytesWritten rather than imageBytes; e.g. 200000 bytes, 12.34 s, verified, reset gives
    // "200000 bytes in 12.3 s (verified; reset into the new firmware)".
    return std::to_string(r.bytesWritten) + " bytes in " + Tenths(r.seconds) + " (" +
           (r.verified ? "verified" : "not verified") + (r.chipReset ? "; reset into the new firmware" : "") +
           (r.bootBitLeftClear ? "; boot-from-flash bit left clear: " + BootBitLeftClearReason(r) : "") + ")";
}
