// Owners of libusb's C handles: each frees what it holds, none can be copied.
#pragma once

#include <libusb.h>

#include <cstddef>

class LibusbContext {
public:
    LibusbContext();  // Get() is null when libusb cannot start
    ~LibusbContext();
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* Get() const { return m_context; }

private:
    libusb_context* m_context = nullptr;
};

// The present devices; the list holds a reference on each.
class LibusbDeviceList {
public:
    explicit LibusbDeviceList(libusb_context* context);
    ~LibusbDeviceList();
    LibusbDeviceList(const LibusbDeviceList&) = delete;
    LibusbDeviceList& operator=(const LibusbDeviceList&) = delete;

    bool Valid() const { return m_devices != nullptr; }
    std::size_t Size() const { return m_count; }
    libusb_device* operator[](std::size_t index) const { return m_devices[index]; }

private:
    libusb_device** m_devices = nullptr;
    std::size_t m_count = 0;
};

class LibusbDeviceHandle {
public:
    explicit LibusbDeviceHandle(libusb_device* device);  // Get() is null when the open failed
    ~LibusbDeviceHandle();
    LibusbDeviceHandle(const LibusbDeviceHandle&) = delete;
    LibusbDeviceHandle& operator=(const LibusbDeviceHandle&) = delete;

    libusb_device_handle* Get() const { return m_handle; }
    int Error() const { return m_error; }  // libusb's error when the open failed
    // Gives up ownership of a handle that a pending transfer still uses (never closed).
    void Abandon() { m_handle = nullptr; }

private:
    libusb_device_handle* m_handle = nullptr;
    int m_error = LIBUSB_SUCCESS;
};

// A claimed interface, released (and its kernel driver re-attached) when gone.
class LibusbClaim {
public:
    LibusbClaim(libusb_device_handle* handle, int interfaceNumber);
    ~LibusbClaim();
    LibusbClaim(const LibusbClaim&) = delete;
    LibusbClaim& operator=(const LibusbClaim&) = delete;

    bool Held() const { return m_held; }
    int Error() const { return m_error; }  // libusb's error when the claim failed

private:
    libusb_device_handle* m_handle;
    int m_interface;
    bool m_held = false;
    int m_error = LIBUSB_SUCCESS;
};

class LibusbTransfer {
public:
    LibusbTransfer();
    ~LibusbTransfer();
    LibusbTransfer(const LibusbTransfer&) = delete;
    LibusbTransfer& operator=(const LibusbTransfer&) = delete;

    libusb_transfer* Get() const { return m_transfer; }
    // Gives up ownership of a transfer that libusb still holds (never freed).
    void Abandon() { m_transfer = nullptr; }

private:
    libusb_transfer* m_transfer = nullptr;
};

class LibusbConfigDescriptor {
public:
    explicit LibusbConfigDescriptor(libusb_device* device);  // the active configuration
    ~LibusbConfigDescriptor();
    LibusbConfigDescriptor(const LibusbConfigDescriptor&) = delete;
    LibusbConfigDescriptor& operator=(const LibusbConfigDescriptor&) = delete;

    const libusb_config_descriptor* Get() const { return m_config; }

private:
    libusb_config_descriptor* m_config = nullptr;
};
