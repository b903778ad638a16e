// Why an update failed, as values: the step that failed and the kind of
// failure, with the step's text for a line that names it. The ROM-monitor
// worker reports in these terms; the command line puts the USB route's ends
// into them too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class UpdateStep : std::uint8_t {
    None,
    Identify,     // no chip identified on the port
    Image,        // no firmware image loaded, or one that cannot start on the chip
    AppletLoad,   // one of the two applets: its file, or loading and initialising it
    SizeCheck,    // the image against the flash size the applet reported
    Unlock,
    Write,
    Verify,       // the read-back of the written image
    Lock,
    BootBit,      // the boot-from-flash GPNVM bit
    Reset,        // the reset into the new firmware, after the update
    Read,         // reading the flash or the chip's facts (no update)
    ThreadStart,  // the worker thread itself
};

enum class FailureKind : std::uint8_t {
    None,
    Device,   // the device or its connection failed (on the ROM-monitor route: serverError)
    Applet,   // the applet's status word was not 0 (appletStatus)
    Check,    // one of our own checks refused to go on (the text or detail says which)
    Stopped,  // ended on a stop request, not by the device
    System,   // the system refused what the update needs (a thread)
};

struct UpdateFailure {
    UpdateStep step = UpdateStep::None;
    FailureKind kind = FailureKind::None;
    std::string text;               // the step as a line names it: "unlock of region 3"
    std::string detail;             // what went wrong, where the values below don't say it
    std::int32_t serverError = 0;   // the server's error value, 0 when the call itself worked
    std::int32_t appletStatus = 0;  // the applet's status word, 0 unless the applet refused
    std::uint32_t flashSize = 0;    // the flash size the applet reported (size check)
    // The first byte a verify found different, when it read the flash back.
    std::optional<std::uint32_t> firstDifference;
    bool whileRunning = false;      // the failing call was an applet run (longer time-out)
};
