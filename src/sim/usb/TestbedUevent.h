// Tells the programs under a umockdev testbed that a device came or went, the
// way udev tells a monitor: what lets libusb in such a program see a printer
// unplugged and plugged back in. umockdev's own sender cannot serve us: it
// looks the device up through udev in the sending process, and the simulator
// does not run under the preload, so udev there sees only the host's devices.
// We know the device's properties, so we send the message ourselves.
#pragma once

#include <string>

struct UeventDevice {
    std::string devpath;    // under /sys, e.g. /devices/.../usb1/1-5
    std::string subsystem;  // "usb"
    std::string devtype;    // "usb_device"
    std::string devname;    // its node, e.g. /dev/bus/usb/001/010; may be empty
};

// Sends `action` ("add", "remove") for the device to every monitor listening
// in the testbed whose root folder is `testbedRoot`. Returns how many
// monitors it reached.
int SendUevent(const std::string& testbedRoot, const UeventDevice& device, const std::string& action);
