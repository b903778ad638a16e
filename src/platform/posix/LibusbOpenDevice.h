// One device opened for the updater: its interface claimed, its bulk OUT
// endpoint found, and one asynchronous write at a time on it.
#pragma once

#include "LibusbHandles.h"
#include "platform/UsbDeviceLayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Deadline;

class LibusbOpenDevice {
public:
    // Null when the device cannot be opened or its interface claimed, with
    // the reason in why (held by another program, no access, gone).
    static std::unique_ptr<LibusbOpenDevice> Open(libusb_context* context, libusb_device* device, UsbOpenError& why);
    ~LibusbOpenDevice();
    LibusbOpenDevice(const LibusbOpenDevice&) = delete;
    LibusbOpenDevice& operator=(const LibusbOpenDevice&) = delete;

    WriteStart BeginWrite(const std::uint8_t* data, std::uint32_t length);
    WaitResult WaitWrite(int timeoutMs, const std::atomic<bool>* stop);
    bool GetWriteResult(std::uint32_t& accepted) const;
    void CancelWrite();
    bool GetPortStatus(std::uint8_t& status);
    // The device went away: a write or request ended with "no device".
    bool Gone() const { return m_gone.load(std::memory_order_acquire); }

private:
    LibusbOpenDevice(libusb_context* context, libusb_device* device);
    static void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer);
    // False when event handling itself failed.
    bool HandleEventsUntilDone(const Deadline& deadline, const std::atomic<bool>* stop = nullptr);

    libusb_context* m_context;
    // Destroyed in reverse order: claim, handle, buffer, transfer. None of
    // them goes while a transfer is still pending (see the destructor).
    LibusbTransfer m_transfer;
    std::unique_ptr<std::vector<std::uint8_t>> m_buffer = std::make_unique<std::vector<std::uint8_t>>();
    LibusbDeviceHandle m_handle;
    std::unique_ptr<LibusbClaim> m_claim;
    int m_interface = 0;
    std::optional<std::uint8_t> m_bulkOut;
    bool Done() const { return m_handedBack.load(std::memory_order_acquire); }

    bool m_inFlight = false;
    // Set by the completion callback, which runs on whichever thread handles
    // libusb's events: with several printers on one context, often another
    // printer's. m_done is the flag libusb's own wait reads under its locks;
    // our code reads m_handedBack, which also publishes the transfer's result.
    std::atomic<bool> m_gone{false};
    std::atomic<bool> m_handedBack{false};
    int m_done = 0;
};
