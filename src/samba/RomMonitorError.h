// The closed set of values our ROM-monitor server writes into its error
// out-parameters. Each tells the caller what to do next.
#pragma once

#include <cstdint>

enum RomMonitorError : std::int32_t {
    kMonitorOk = 0,
    kMonitorNotOpen = 1,      // no such port or handle: scan and open again
    kMonitorTimeout = 2,      // the device stayed silent: reset or replug it
    kMonitorIoError = 3,      // the port failed or was unplugged: close it
    kMonitorGarbled = 4,      // the device answered something the monitor never sends: reset it
    kMonitorBadArgument = 5,  // the call itself was malformed: a fault in the caller
};

// A short English text for an error value, for logs and the command line.
const char* RomMonitorErrorText(std::int32_t error);
