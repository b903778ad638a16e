// Exclusive open, the write cycle (submit, wait in steps, result, cancel) and
// the printer-class port status over libusb.
#include "LibusbOpenDevice.h"

#include "platform/Deadline.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::uint8_t kPrinterClass = 7;
constexpr std::uint8_t kGetPortStatus = 1;
constexpr std::uint8_t kClassInterfaceIn = 0xA1;  // device to host, class request, to an interface
constexpr unsigned kControlTimeoutMs = 1000;
constexpr std::chrono::milliseconds kCancelBudget{2000};
// Event handling is done in slices this long, so a stop request is seen soon.
constexpr int kEventSliceMs = 100;

// The printer-class interface, else the first one; its altsetting 0.
const libusb_interface_descriptor* ChooseInterface(const libusb_config_descriptor* config)
{
    if (config == nullptr || config->bNumInterfaces == 0)
        return nullptr;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting > 0 && interface.altsetting[0].bInterfaceClass == kPrinterClass)
            return &interface.altsetting[0];
    }
    const libusb_interface& first = config->interface[0];
    return first.num_altsetting > 0 ? &first.altsetting[0] : nullptr;
}

std::optional<std::uint8_t> FindBulkOut(const libusb_interface_descriptor* interface)
{
    if (interface == nullptr)
        return std::nullopt;
    for (int i = 0; i < interface->bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = interface->endpoint[i];
        const bool out = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT;
        const bool bulk = (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
        if (out && bulk)
            return endpoint.bEndpointAddress;
    }
    return std::nullopt;
}

UsbOpenError OpenErrorOf(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_SUCCESS: return UsbOpenError::None;
    case LIBUSB_ERROR_BUSY: return UsbOpenError::Busy;
    case LIBUSB_ERROR_ACCESS: return UsbOpenError::NoAccess;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return UsbOpenError::NotFound;
    default: return UsbOpenError::Other;
    }
}

timeval ToTimeval(int ms)
{
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

}  // namespace

LibusbOpenDevice::LibusbOpenDevice(libusb_context* context, libusb_device* device)
    : m_context(context), m_handle(device)
{
}

std::unique_ptr<LibusbOpenDevice> LibusbOpenDevice::Open(libusb_context* context, libusb_device* device,
                                                         UsbOpenError& why)
{
    std::unique_ptr<LibusbOpenDevice> open(new LibusbOpenDevice(context, device));
    why = OpenErrorOf(open->m_handle.Error());
    if (open->m_handle.Get() == nullptr || open->m_transfer.Get() == nullptr)
        return nullptr;
    // Lets the claim take the interface from the kernel's printer driver, and
    // gives it back on release. Not every platform can; the claim decides.
    libusb_set_auto_detach_kernel_driver(open->m_handle.Get(), 1);

    const LibusbConfigDescriptor config(device);
    const libusb_interface_descriptor* interface = ChooseInterface(config.Get());
    open->m_interface = interface ? interface->bInterfaceNumber : 0;
    open->m_bulkOut = FindBulkOut(interface);
    open->m_claim = std::make_unique<LibusbClaim>(open->m_handle.Get(), open->m_interface);
    why = OpenErrorOf(open->m_claim->Error());
    if (!open->m_claim->Held())
        return nullptr;
    return open;
}

LibusbOpenDevice::~LibusbOpenDevice()
{
    CancelWrite();
    if (!m_inFlight || Done())
        return;
    // The cancelled write was never handed back: libusb and the kernel still
    // own it, and a late completion would write into the transfer, its buffer
    // and the handle. Leaking them is safe; freeing them is not. The
    // completion must not reach this object either: it is going. Event
    // handling is locked out meanwhile, so no thread completes it half-way.
    libusb_lock_events(m_context);
    m_transfer.Get()->user_data = nullptr;
    libusb_unlock_events(m_context);
    m_transfer.Abandon();
    static_cast<void>(m_buffer.release());
    static_cast<void>(m_claim.release());
    m_handle.Abandon();
}

void LIBUSB_CALL LibusbOpenDevice::OnTransferDone(libusb_transfer* transfer)
{
    auto* self = static_cast<LibusbOpenDevice*>(transfer->user_data);
    if (self == nullptr)
        return;  // an abandoned write (see the destructor)
    if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE)
        self->m_gone.store(true, std::memory_order_release);
    self->m_done = 1;
    self->m_handedBack.store(true, std::memory_order_release);
}

WriteStart LibusbOpenDevice::BeginWrite(const std::uint8_t* data, std::uint32_t length)
{
    if (!m_bulkOut || (m_inFlight && !Done()))
        return WriteStart::Failed;
    m_buffer->assign(data, data + length);
    // No libusb time-out: the caller waits in steps and may wait again.
    libusb_fill_bulk_transfer(m_transfer.Get(), m_handle.Get(), *m_bulkOut, m_buffer->data(), int(length),
                              OnTransferDone, this, 0);
    m_done = 0;
    m_handedBack.store(false, std::memory_order_release);
    const int submitted = libusb_submit_transfer(m_transfer.Get());
    if (submitted == LIBUSB_ERROR_NO_DEVICE)
        m_gone.store(true, std::memory_order_release);
    m_inFlight = submitted == LIBUSB_SUCCESS;
    return m_inFlight ? WriteStart::Pending : WriteStart::Failed;
}

bool LibusbOpenDevice::HandleEventsUntilDone(const Deadline& deadline, const std::atomic<bool>* stop)
{
    while (!Done() && !deadline.Expired() && !(stop && stop->load(std::memory_order_acquire))) {
        timeval step = ToTimeval(std::min(deadline.RemainingMs(), kEventSliceMs));
        const int result = libusb_handle_events_timeout_completed(m_context, &step, &m_done);
        if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED)
            return false;
    }
    return true;
}

WaitResult LibusbOpenDevice::WaitWrite(int timeoutMs, const std::atomic<bool>* stop)
{
    if (!m_inFlight)
        return WaitResult::Failed;
    const Deadline deadline{std::chrono::milliseconds(timeoutMs)};
    if (!HandleEventsUntilDone(deadline, stop))
        return WaitResult::Failed;
    return Done() ? WaitResult::Signalled : WaitResult::TimedOut;
}

bool LibusbOpenDevice::GetWriteResult(std::uint32_t& accepted) const
{
    if (!m_inFlight || !Done())
        return false;
    // A write that failed or was cancelled may still have taken some bytes.
    accepted = std::uint32_t(std::max(m_transfer.Get()->actual_length, 0));
    return m_transfer.Get()->status == LIBUSB_TRANSFER_COMPLETED;
}

void LibusbOpenDevice::CancelWrite()
{
    if (!m_inFlight || Done())
        return;
    // Whether or not the cancel finds the transfer still running, its callback
    // has to run before the transfer may be reused or freed.
    libusb_cancel_transfer(m_transfer.Get());
    const Deadline deadline{kCancelBudget};
    HandleEventsUntilDone(deadline);
}

bool LibusbOpenDevice::GetPortStatus(std::uint8_t& status)
{
    std::uint8_t byte = 0;
    const int result = libusb_control_transfer(m_handle.Get(), kClassInterfaceIn, kGetPortStatus, 0,
                                               std::uint16_t(m_interface), &byte, 1, kControlTimeoutMs);
    if (result == LIBUSB_ERROR_NO_DEVICE)
        m_gone.store(true, std::memory_order_release);
    if (result != 1)
        return false;
    status = byte;
    return true;
}
