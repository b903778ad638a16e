// Acquire in the constructor, release in the destructor, for each libusb handle.
#include "LibusbHandles.h"

LibusbContext::LibusbContext()
{
    // On failure the pointer is reset to null, which both Get's callers and the destructor test,
    // so libusb_exit runs only for a context that started.
    if (libusb_init(&m_context) != LIBUSB_SUCCESS)
        m_context = nullptr;
}

LibusbContext::~LibusbContext()
{
    if (m_context)
        libusb_exit(m_context);
}

LibusbDeviceList::LibusbDeviceList(libusb_context* context)
{
    // A negative count is a libusb error: the list then stays null and Size stays 0, so a loop
    // over it does nothing.
    const ssize_t count = libusb_get_device_list(context, &m_devices);
    if (count < 0)
        m_devices = nullptr;
    else
        m_count = std::size_t(count);
}

LibusbDeviceList::~LibusbDeviceList()
{
    if (m_devices)
        libusb_free_device_list(m_devices, 1);
}

LibusbDeviceHandle::LibusbDeviceHandle(libusb_device* device)
{
    m_error = libusb_open(device, &m_handle);
    // The error is kept for Error(); the handle is null so the destructor closes nothing.
    if (m_error != LIBUSB_SUCCESS)
        m_handle = nullptr;
}

LibusbDeviceHandle::~LibusbDeviceHandle()
{
    if (m_handle)
        libusb_close(m_handle);
}

LibusbClaim::LibusbClaim(libusb_device_handle* handle, int interfaceNumber)
    : m_handle(handle), m_interface(interfaceNumber)
{
    m_error = libusb_claim_interface(m_handle, m_interface);
    // Only a claim that succeeded is released in the destructor.
    m_held = m_error == LIBUSB_SUCCESS;
}

LibusbClaim::~LibusbClaim()
{
    if (m_held)
        libusb_release_interface(m_handle, m_interface);
}

LibusbTransfer::LibusbTransfer() : m_transfer(libusb_alloc_transfer(0)) {}

LibusbTransfer::~LibusbTransfer()
{
    // libusb_alloc_transfer may return null, so Get can be null and the destructor frees only a
    // real transfer.
    if (m_transfer)
        libusb_free_transfer(m_transfer);
}

LibusbConfigDescriptor::LibusbConfigDescriptor(libusb_device* device)
{
    if (libusb_get_active_config_descriptor(device, &m_config) != LIBUSB_SUCCESS)
        m_config = nullptr;
}

LibusbConfigDescriptor::~LibusbConfigDescriptor()
{
    if (m_config)
        libusb_free_config_descriptor(m_config);
}
