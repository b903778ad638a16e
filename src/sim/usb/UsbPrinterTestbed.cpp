// Builds the emulated bus and owns it: the testbed, one usbdevfs handler per
// device, and a small thread that takes the printer off the bus on unplug.
#include "UsbPrinterTestbed.h"

#include "UsbDeviceTable.h"
#include "UsbdevfsHandler.h"

#include <umockdev.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

UsbPrinterTestbed::UsbPrinterTestbed(const UsbPrinterBehaviour& behaviour) : m_testbed(umockdev_testbed_new())
{
    // The hub and the other devices need no script of their own.
    const UsbPrinterBehaviour plain;
    AddDevice(RootHubLayout(), plain);
    AddDevice(PrinterLayout(behaviour.serial), behaviour);
    for (unsigned number = 2; number <= std::min(behaviour.printers, kMaxPrinters); ++number) {
        const EmulatedDeviceLayout layout = ExtraPrinterLayout(behaviour.serial, number);
        m_extraPrinters.push_back(std::make_shared<EmulatedUsbDevice>(layout, plain));
        Attach(m_extraPrinters.back(), layout, false);
    }
    if (behaviour.otherDevices)
        for (const EmulatedDeviceLayout& layout : OtherDeviceLayouts())
            AddDevice(layout, plain);
    m_remover = std::thread([this] { RemovalLoop(); });
}

UsbPrinterTestbed::~UsbPrinterTestbed()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_remover.join();
    g_object_unref(m_testbed);  // removes the testbed's folder too
    m_handlers.clear();
}

void UsbPrinterTestbed::AddDevice(const EmulatedDeviceLayout& layout, const UsbPrinterBehaviour& behaviour)
{
    auto device = std::make_shared<EmulatedUsbDevice>(layout, behaviour);
    const bool isPrinter = !m_printer && layout.vendorId == 0x03EB && layout.productId == 0x5730;
    UsbdevfsHandler* handler = Attach(device, layout, isPrinter);
    if (isPrinter) {
        m_printer = device;
        m_printerHandler = handler;
    }
}

// Adds the device's node to the bus with a handler of its own.
UsbdevfsHandler* UsbPrinterTestbed::Attach(std::shared_ptr<EmulatedUsbDevice> device,
                                           const EmulatedDeviceLayout& layout, bool isPrinter)
{
    auto handler = std::make_unique<UsbdevfsHandler>(std::move(device), isPrinter ? std::function<void()>([this] { RequestRemoval(); })
                                                                                   : std::function<void()>());
    // The handler must be in place before the device appears.
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, DeviceNode(layout).c_str(), handler->Base(), &error) ||
        !umockdev_testbed_add_from_string(m_testbed, UmockdevBlock(layout).c_str(), &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot add emulated USB device " + layout.sysPath + ": " + message);
    }
    m_handlers.push_back(std::move(handler));
    return m_handlers.back().get();
}

bool UsbPrinterTestbed::Replug()
{
    {
        // An unplug still under way is waited for: the signal must not be lost.
        std::unique_lock lock(m_mutex);
        if (!m_removed && !m_removeRequested)
            return false;
        m_wake.wait(lock, [this] { return m_removed || m_stopping; });
        if (m_stopping)
            return false;
    }
    const std::lock_guard bus(m_busMutex);
    EmulatedDeviceLayout layout = m_printer->Layout();
    layout.devnum = m_nextDevnum++;
    m_printerHandler = Attach(m_printer, layout, true);
    const std::lock_guard lock(m_mutex);
    m_removed = false;
    m_removeRequested = false;
    return true;
}

std::vector<std::uint8_t> UsbPrinterTestbed::Received(unsigned printer) const
{
    if (printer >= 2 && printer - 2 < m_extraPrinters.size())
        return m_extraPrinters[printer - 2]->Received();
    return printer == 1 ? m_printer->Received() : std::vector<std::uint8_t>{};
}

bool UsbPrinterTestbed::DumpReceived(const std::string& dir) const
{
    // The folder is made when missing, as for the ROM-monitor printer's dump.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = true;
    for (unsigned printer = 1; printer <= m_extraPrinters.size() + 1; ++printer) {
        const std::vector<std::uint8_t> bytes = Received(printer);
        const std::string name = printer == 1 ? "received.bin" : "received-" + std::to_string(printer) + ".bin";
        std::ofstream file(dir + "/" + name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ok = bool(file.flush()) && ok;
    }
    return ok;
}

bool UsbPrinterTestbed::Unplugged() const
{
    std::lock_guard lock(m_mutex);
    return m_removed || m_removeRequested;
}

void UsbPrinterTestbed::Unplug()
{
    m_printerHandler->Unplug();
}

void UsbPrinterTestbed::RequestRemoval()
{
    {
        std::lock_guard lock(m_mutex);
        m_removeRequested = true;
    }
    m_wake.notify_all();
}

void UsbPrinterTestbed::RemovalLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || (m_removeRequested && !m_removed); });
        if (m_stopping)
            return;
        lock.unlock();
        {
            const std::lock_guard bus(m_busMutex);
            umockdev_testbed_remove_device(m_testbed, ("/sys" + m_printer->Layout().sysPath).c_str());
        }
        lock.lock();
        m_removed = true;
        m_wake.notify_all();
    }
}
