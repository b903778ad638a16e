// The ROM monitor's USB serial ports (CDC ACM, 03EB:6124) as emulated devices
// in one umockdev testbed: /dev/ttyACM0, 1, ... for every program that runs
// with the umockdev preload library and this process's UMOCKDEV_DIR. Each
// device node is a pseudo-terminal; the simulator serves its other end.
#pragma once

#include <string>
#include <vector>

namespace sim {

class UsbSerialTestbed {
public:
    // Creates the testbed and sets UMOCKDEV_DIR in this process's environment,
    // for children to inherit. Throws std::runtime_error on failure.
    explicit UsbSerialTestbed(unsigned ports = 1);
    ~UsbSerialTestbed();  // removes the testbed's folder
    UsbSerialTestbed(const UsbSerialTestbed&) = delete;
    UsbSerialTestbed& operator=(const UsbSerialTestbed&) = delete;

    // Ports are numbered from 0, each on a USB port of its own (1-3, 1-4, ...).
    unsigned Ports() const { return unsigned(m_ports.size()); }
    // Adds the device (or re-adds it after Unplug) and returns the fd of the
    // node's other end, which stays the testbed's. -1 on failure.
    int Plug(unsigned port = 0);
    // Removes the device, as pulling the cable does: the host's open port
    // hangs up. The next Plug shows the port under the next free number
    // (/dev/ttyACM<ports>, ...), as Linux does while the old one is still held.
    void Unplug(unsigned port = 0);
    bool Plugged(unsigned port = 0) const { return m_ports[port].plugged; }
    // The node the device has (or will have at the next Plug): /dev/ttyACM<port> first.
    std::string DeviceNode(unsigned port = 0) const;
    std::string RootDir() const;

private:
    struct Port {
        bool plugged = false;
        unsigned tty = 0;  // its ttyACM number; never given out twice
    };
    std::string TtyName(unsigned port) const;

    struct Impl;
    Impl* m_impl;
    std::vector<Port> m_ports;
    unsigned m_nextTty = 0;
};

}  // namespace sim
