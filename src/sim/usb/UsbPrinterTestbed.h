// The emulated USB bus in a umockdev testbed: a root hub, the printer's update
// device and, on request, the other device kinds. Programs that use libusb see
// these devices when they run with the umockdev preload library and this
// testbed's UMOCKDEV_DIR (set in our environment while the testbed lives).
#pragma once

#include "EmulatedUsbDevice.h"
#include "UsbPrinterBehaviour.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
class UsbdevfsHandler;  // keeps GLib's headers out of users of this one (they clash with Qt's)

class UsbPrinterTestbed {
public:
    explicit UsbPrinterTestbed(const UsbPrinterBehaviour& behaviour);
    ~UsbPrinterTestbed();
    UsbPrinterTestbed(const UsbPrinterTestbed&) = delete;
    UsbPrinterTestbed& operator=(const UsbPrinterTestbed&) = delete;

    unsigned Printers() const { return unsigned(m_printers.size()); }
    // The bytes the printer accepted, in order. Printers count from 1; the
    // behaviour's faults act on its faultPrinter, the others take everything.
    std::vector<std::uint8_t> Received(unsigned printer = 1) const;
    // Writes them to dir/received.bin, or with several printers to
    // dir/printer-N/received.bin; false when a file cannot be written.
    bool DumpReceived(const std::string& dir) const;
    // True once the printer went away (scripted unplug or Unplug).
    bool Unplugged(unsigned printer = 1) const;
    // Takes the printer off the bus now, as if its cable were pulled.
    void Unplug(unsigned printer = 1);
    // Puts an unplugged printer back: a new device on the same port, with a
    // new address and the same serial, which keeps what it received. False
    // when the printer is still plugged in.
    bool Replug(unsigned printer = 1);

private:
    struct Printer {
        std::shared_ptr<EmulatedUsbDevice> device;
        UsbdevfsHandler* handler = nullptr;
        EmulatedDeviceLayout layout;   // as on the bus now (a replug gives a new address); under m_busMutex
        bool removeRequested = false;  // under m_mutex
        bool removed = false;          // under m_mutex
    };
    void AddDevice(const EmulatedDeviceLayout& layout, const UsbPrinterBehaviour& behaviour);
    UsbdevfsHandler* Attach(std::shared_ptr<EmulatedUsbDevice> device, const EmulatedDeviceLayout& layout,
                            std::size_t printerIndex);
    void Announce(const EmulatedDeviceLayout& layout, const char* action);
    void RequestRemoval(std::size_t index);
    void RemovalLoop();
    Printer* Find(unsigned printer);
    const Printer* Find(unsigned printer) const;

    UMockdevTestbed* m_testbed = nullptr;
    std::vector<Printer> m_printers;
    std::vector<std::unique_ptr<UsbdevfsHandler>> m_handlers;

    // Removing a device is done here, off umockdev's thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::uint8_t m_nextDevnum = 10;  // addresses for replugged printers
    std::mutex m_busMutex;           // one change of the bus at a time
    std::thread m_remover;
};
