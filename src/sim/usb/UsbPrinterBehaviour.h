// How the emulated printer answers: scripted for tests and the demo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UsbPrinterBehaviour {
    std::string serial = "VRD5730-0001";
    std::optional<std::uint32_t> acceptPerUrb;  // bytes taken from each bulk write (0: none); none: all offered
    int pendingMs = 0;                          // each bulk write completes this late; -1: never
    std::optional<std::uint64_t> stallAfter;    // from this many bytes on, bulk writes never complete
    std::optional<std::uint64_t> unplugAfter;   // from this many bytes on, the next write ends in an unplug (once)
    unsigned failSubmits = 0;                   // the first N bulk writes fail at once
    std::vector<std::uint8_t> statuses{0x18};   // port-status answers in turn; the last one repeats
    bool busy = false;                          // the interface is held by another program
    bool keepCancelled = false;                 // a cancelled write is never handed back (a broken host)
    bool otherDevices = false;                  // add the 6006, 6013 and 0009 devices
    unsigned printers = 1;                      // update devices on the bus (1 to 4)
    unsigned faultPrinter = 1;                  // the one of them the options above script, from 1
};
