// Builds the emulated bus and owns it: the testbed, one usbdevfs handler per
// device, and a small thread that takes a printer off the bus on unplug.
#include "UsbPrinterTestbed.h"

#include "TestbedUevent.h"
#include "UsbDeviceTable.h"
#include "UsbdevfsHandler.h"

#include <umockdev.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::size_t kNotAPrinter = ~std::size_t(0);

}  // namespace

UsbPrinterTestbed::UsbPrinterTestbed(const UsbPrinterBehaviour& behaviour) : m_testbed(umockdev_testbed_new())
{
    // The hub, the other devices and the printers without the faults need no script of their own.
    const UsbPrinterBehaviour plain;
    AddDevice(RootHubLayout(), plain);
    const unsigned count = std::clamp(behaviour.printers, 1u, kMaxPrinters);
    m_printers.resize(count);  // never resized again: the handlers' callbacks keep indexes
    for (unsigned number = 1; number <= count; ++number) {
        const EmulatedDeviceLayout layout =
            number == 1 ? PrinterLayout(behaviour.serial) : ExtraPrinterLayout(behaviour.serial, number);
        Printer& printer = m_printers[number - 1];
        printer.device = std::make_shared<EmulatedUsbDevice>(layout, number == behaviour.faultPrinter ? behaviour : plain);
        printer.handler = Attach(printer.device, layout, number - 1);
        printer.layout = layout;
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
    Attach(std::make_shared<EmulatedUsbDevice>(layout, behaviour), layout, kNotAPrinter);
}

// Adds the device's node to the bus with a handler of its own; a printer's
// handler tells us when the device is to go.
UsbdevfsHandler* UsbPrinterTestbed::Attach(std::shared_ptr<EmulatedUsbDevice> device,
                                           const EmulatedDeviceLayout& layout, std::size_t printerIndex)
{
    std::function<void()> onUnplug;
    if (printerIndex != kNotAPrinter)
        onUnplug = [this, printerIndex] { RequestRemoval(printerIndex); };
    auto handler = std::make_unique<UsbdevfsHandler>(std::move(device), std::move(onUnplug));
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

// A program's libusb keeps its own list of the bus, which it updates from
// udev's messages: without one it would go on seeing a printer that went and
// never see it come back.
void UsbPrinterTestbed::Announce(const EmulatedDeviceLayout& layout, const char* action)
{
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    SendUevent(root, {layout.sysPath, "usb", "usb_device", DeviceNode(layout)}, action);
    g_free(root);
}

UsbPrinterTestbed::Printer* UsbPrinterTestbed::Find(unsigned printer)
{
    return printer >= 1 && printer <= m_printers.size() ? &m_printers[printer - 1] : nullptr;
}

const UsbPrinterTestbed::Printer* UsbPrinterTestbed::Find(unsigned printer) const
{
    return printer >= 1 && printer <= m_printers.size() ? &m_printers[printer - 1] : nullptr;
}

bool UsbPrinterTestbed::Replug(unsigned number)
{
    Printer* printer = Find(number);
    if (printer == nullptr)
        return false;
    {
        // An unplug still under way is waited for: the request must not be lost.
        std::unique_lock lock(m_mutex);
        if (!printer->removed && !printer->removeRequested)
            return false;
        m_wake.wait(lock, [&] { return printer->removed || m_stopping; });
        if (m_stopping)
            return false;
    }
    const std::lock_guard bus(m_busMutex);
    printer->layout.devnum = m_nextDevnum++;
    UsbdevfsHandler* handler = Attach(printer->device, printer->layout, number - 1);
    Announce(printer->layout, "add");
    const std::lock_guard lock(m_mutex);
    printer->handler = handler;
    printer->removed = false;
    printer->removeRequested = false;
    return true;
}

std::vector<std::uint8_t> UsbPrinterTestbed::Received(unsigned printer) const
{
    const Printer* found = Find(printer);
    return found ? found->device->Received() : std::vector<std::uint8_t>{};
}

bool UsbPrinterTestbed::DumpReceived(const std::string& dir) const
{
    bool ok = true;
    for (unsigned printer = 1; printer <= m_printers.size(); ++printer) {
        // The folder is made when missing, as for the ROM-monitor printers' dump.
        const std::string folder = m_printers.size() == 1 ? dir : dir + "/printer-" + std::to_string(printer);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::vector<std::uint8_t> bytes = Received(printer);
        std::ofstream file(folder + "/received.bin", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ok = bool(file.flush()) && ok;
    }
    return ok;
}

bool UsbPrinterTestbed::Unplugged(unsigned printer) const
{
    const Printer* found = Find(printer);
    std::lock_guard lock(m_mutex);
    return found && (found->removed || found->removeRequested);
}

void UsbPrinterTestbed::Unplug(unsigned number)
{
    UsbdevfsHandler* handler = nullptr;
    if (Printer* printer = Find(number)) {
        std::lock_guard lock(m_mutex);
        if (!printer->removed && !printer->removeRequested)
            handler = printer->handler;
    }
    if (handler)
        handler->Unplug();
}

void UsbPrinterTestbed::RequestRemoval(std::size_t index)
{
    {
        std::lock_guard lock(m_mutex);
        m_printers[index].removeRequested = true;
    }
    m_wake.notify_all();
}

void UsbPrinterTestbed::RemovalLoop()
{
    std::unique_lock lock(m_mutex);
    const auto pending = [this] {
        return std::find_if(m_printers.begin(), m_printers.end(),
                            [](const Printer& p) { return p.removeRequested && !p.removed; });
    };
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || pending() != m_printers.end(); });
        if (m_stopping)
            return;
        Printer& printer = *pending();
        lock.unlock();
        {
            const std::lock_guard bus(m_busMutex);
            // Announced while the device is still there, as the kernel does.
            Announce(printer.layout, "remove");
            umockdev_testbed_remove_device(m_testbed, ("/sys" + printer.layout.sysPath).c_str());
        }
        lock.lock();
        printer.removed = true;
        m_wake.notify_all();
    }
}
