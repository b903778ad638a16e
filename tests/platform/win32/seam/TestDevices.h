// The devices the test says are attached: read from the file named by
// VERDANE_TEST_DEVICES on every look, so a test plugs and unplugs a device by
// rewriting it. One device a line:
//   port COM7 USB\VID_03EB&PID_6124&REV_0110   a serial port and its hardware id
//   usb <device path>                          a USB device interface
#pragma once

#include <string>
#include <vector>

struct TestDevice {
    bool usb = false;
    std::wstring name;  // the port name, or the interface's path
    std::wstring hardwareId;
};

std::vector<TestDevice> ReadTestDevices();
