// The Linux serial-port list read from sysfs, in pieces that tests can point
// at a made-up sysfs tree.
#pragma once

#include "platform/SerialPortList.h"

#include <string>
#include <vector>

// The ttys below sysRoot/class/tty that belong to a device (not the kernel's
// virtual consoles and pseudo-terminals), sorted by name, each with its
// device node under /dev as the uevent names it. No ids yet.
std::vector<SystemPort> ListSysfsTtys(const std::string& sysRoot);

// Sets each port's USB ids from sysfs below sysRoot (normally /sys): the
// idVendor and idProduct of the USB device the tty hangs off. Ports without a
// USB device keep what they had.
void TakeUsbIdsFromSysfs(std::vector<SystemPort>& ports, const std::string& sysRoot);
