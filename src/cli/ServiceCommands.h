// verdane-cli's service commands, which change nothing on the printer: info
// (the chip's facts), read (the flash into a file) and list --json; verify is
// flash's machinery with nothing written (verdane-cli verify sets
// FlashOptions::verifyOnly). Also what flash's --reset and --dry-run add to
// its option checks, and the protocol trace every command that talks to a
// printer can write.
#pragma once

#include "Commands.h"
#include "FlashRoutes.h"

#include <cstdint>
#include <optional>
#include <string>

struct InfoOptions {
    std::string port;       // the ROM-monitor port; empty: the first one found
    std::string appletDir;  // as flash's --applets: where the flash applet that reads the identifier is
    bool json = false;      // one JSON object instead of the table
};

struct ReadOptions {
    std::string file;       // written whole, or not at all
    std::string port;
    std::uint32_t size = 0;  // the flash's first bytes; 0: all of it
    bool quiet = false;
};

int RunInfo(const InfoOptions& options, FlashSeams seams = {});
int RunRead(const ReadOptions& options, FlashSeams seams = {});
// list --json: one array, an object per printer in update mode.
int RunListJson(FlashSeams seams = {});

// flash's --reset and --dry-run against its other options: why they cannot
// go together, or nothing. --reset acts on the ROM-monitor route only.
std::optional<std::string> ServiceFlashConflict(const FlashOptions& options);

// --trace FILE, else VERDANE_TRACE: the trace started for this run, or the
// exit code (73) when the file cannot be written.
std::optional<int> StartCommandTrace(const std::string& path);
