// The ROM monitor's USB serial port (CDC ACM, 03EB:6124) as an emulated
// device in a umockdev testbed: /dev/ttyACM0 for every program that runs with
// the umockdev preload library and this process's UMOCKDEV_DIR. The device
// node is a pseudo-terminal; the simulator serves its other end.
#pragma once

#include <string>

namespace sim {

class UsbSerialTestbed {
public:
    // Creates the testbed and sets UMOCKDEV_DIR in this process's environment,
    // for children to inherit. Throws std::runtime_error on failure.
    UsbSerialTestbed();
    ~UsbSerialTestbed();  // removes the testbed's folder
    UsbSerialTestbed(const UsbSerialTestbed&) = delete;
    UsbSerialTestbed& operator=(const UsbSerialTestbed&) = delete;

    // Adds the device (or re-adds it after Unplug) and returns the fd of the
    // node's other end, which stays the testbed's. -1 on failure.
    int Plug();
    // Removes the device, as pulling the cable does: the host's open port
    // hangs up. The next Plug shows the port under the next number
    // (/dev/ttyACM1, ...), as Linux does while the old one is still held.
    void Unplug();
    bool Plugged() const { return m_plugged; }
    // The node the device has (or will have at the next Plug): /dev/ttyACM0 first.
    std::string DeviceNode() const;
    std::string RootDir() const;

private:
    std::string TtyName() const;

    struct Impl;
    Impl* m_impl;
    bool m_plugged = false;
    int m_plugs = 0;
};

}  // namespace sim
