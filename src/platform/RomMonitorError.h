// The closed set of values our ROM-monitor server writes into its error
// out-parameters, and that the serial port behind it reports. Each tells the
// caller what to do next.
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
inline const char* RomMonitorErrorText(std::int32_t error)
{
    switch (error) {
    case kMonitorOk:
        return "ok";
    case kMonitorNotOpen:
        return "no such port, or the port is not open";
    case kMonitorTimeout:
        return "the device did not answer in time";
    case kMonitorIoError:
        return "the port failed or was unplugged";
    case kMonitorGarbled:
        return "the device's answer is not a ROM monitor's";
    case kMonitorBadArgument:
        return "invalid argument";
    }
    return "unknown error";
}
