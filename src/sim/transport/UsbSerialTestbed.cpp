// The emulated CDC ACM port, described the way udev would see a real one.
#include "UsbSerialTestbed.h"

#include <umockdev.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

// Port n sits on USB port 1-(3+n) with address 3+n.
std::string UsbPort(unsigned port)
{
    return "1-" + std::to_string(3 + port);
}
std::string UsbDevicePath(unsigned port)
{
    return "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + UsbPort(port);
}
std::string InterfacePath(unsigned port)
{
    return UsbDevicePath(port) + "/" + UsbPort(port) + ":1.0";
}

constexpr const char* kDeviceTemplate =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/@PORT@\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "E: ID_VENDOR_ID=03eb\n"
    "E: ID_MODEL_ID=6124\n"
    "E: ID_VENDOR=ATMEL\n"
    "E: ID_MODEL=AT91_USB_to_Serial_Converter\n"
    "A: idVendor=03eb\n"
    "A: idProduct=6124\n"
    "A: manufacturer=ATMEL\n"
    "A: product=AT91 USB to Serial Converter\n"
    "A: busnum=1\n"
    "A: devnum=@DEVNUM@\n"
    "A: speed=12\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/@PORT@/@PORT@:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "E: DRIVER=cdc_acm\n"
    "A: bInterfaceClass=02\n"
    "A: bInterfaceNumber=00\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/@PORT@/@PORT@:1.0/tty/@NAME@\n"
    "N: @NAME@\n"
    "E: SUBSYSTEM=tty\n"
    "E: DEVNAME=/dev/@NAME@\n"
    "E: ID_BUS=usb\n"
    "E: ID_VENDOR_ID=03eb\n"
    "E: ID_MODEL_ID=6124\n"
    "E: ID_VENDOR=ATMEL\n"
    "E: ID_MODEL=AT91_USB_to_Serial_Converter\n"
    "E: ID_USB_DRIVER=cdc_acm\n"
    "E: ID_MM_DEVICE_IGNORE=1\n"
    "A: dev=166:@MINOR@\n";

std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

}  // namespace

struct UsbSerialTestbed::Impl {
    UMockdevTestbed* testbed;
};

UsbSerialTestbed::UsbSerialTestbed(unsigned ports) : m_impl(new Impl{umockdev_testbed_new()}), m_ports(ports)
{
    for (Port& port : m_ports)
        port.tty = m_nextTty++;
    if (m_impl->testbed == nullptr) {
        delete m_impl;
        throw std::runtime_error("cannot create a umockdev testbed");
    }
}

UsbSerialTestbed::~UsbSerialTestbed()
{
    g_object_unref(m_impl->testbed);
    delete m_impl;
}

std::string UsbSerialTestbed::DeviceNode(unsigned port) const
{
    return "/dev/" + TtyName(port);
}

std::string UsbSerialTestbed::TtyName(unsigned port) const
{
    return "ttyACM" + std::to_string(m_ports[port].tty);
}

int UsbSerialTestbed::Plug(unsigned port)
{
    if (!m_ports[port].plugged) {
        std::string device = Replace(Replace(kDeviceTemplate, "@NAME@", TtyName(port)), "@MINOR@",
                                     std::to_string(m_ports[port].tty));
        device = Replace(Replace(device, "@PORT@", UsbPort(port)), "@DEVNUM@", std::to_string(3 + port));
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_impl->testbed, device.c_str(), &error)) {
            g_clear_error(&error);
            return -1;
        }
        m_ports[port].plugged = true;
    }
    const int master = umockdev_testbed_get_dev_fd(m_impl->testbed, DeviceNode(port).c_str());
    // The testbed opens it inheritable. A program we start must not hold it:
    // the host's end would then never hang up when we close ours on unplug.
    if (master >= 0)
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return master;
}

// The testbed keeps a removed node's pseudo-terminal open and never lets its
// name be used again. So the master is swapped for /dev/null under the same
// fd number (the host's end hangs up, as on a pulled cable, and the testbed
// later closes a harmless fd), and the next plug takes the next number.
void UsbSerialTestbed::Unplug(unsigned port)
{
    if (!m_ports[port].plugged)
        return;
    const int master = umockdev_testbed_get_dev_fd(m_impl->testbed, DeviceNode(port).c_str());
    char pts[64] = {};
    const bool named = master >= 0 && ::ptsname_r(master, pts, sizeof pts) == 0;
    const std::string tty = InterfacePath(port) + "/tty/" + TtyName(port);
    for (const std::string& path : {tty, InterfacePath(port), UsbDevicePath(port)})
        umockdev_testbed_remove_device(m_impl->testbed, path.c_str());
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (master >= 0 && null >= 0)
        ::dup3(null, master, O_CLOEXEC);
    if (null >= 0)
        ::close(null);
    // The testbed maps each pseudo-terminal it made (by its /dev/pts name) to
    // the device, and aborts when it finds a name mapped already. The number
    // is free again now and the next plug may get it: the stale entry goes.
    if (named) {
        std::string mapped(pts);
        std::replace(mapped.begin(), mapped.end(), '/', '_');
        ::unlink((RootDir() + "/dev/.ptymap/" + mapped).c_str());
    }
    m_ports[port].plugged = false;
    m_ports[port].tty = m_nextTty++;
}

std::string UsbSerialTestbed::RootDir() const
{
    gchar* root = umockdev_testbed_get_root_dir(m_impl->testbed);
    std::string path = root;
    g_free(root);
    return path;
}

}  // namespace sim
