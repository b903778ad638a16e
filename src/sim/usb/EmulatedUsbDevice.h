// What an emulated USB device does with the requests that reach it: the
// decisions only, free of the ioctl plumbing, so they can be tested alone.
#pragma once

#include "UsbDescriptors.h"
#include "UsbPrinterBehaviour.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    static SetupPacket Parse(std::span<const std::uint8_t, 8> bytes);
};

// How a bulk OUT write will end.
struct BulkPlan {
    std::uint32_t accepted = 0;
    int status = 0;                                   // 0 or a negative errno, as usbfs reports it
    std::optional<std::chrono::milliseconds> after;   // none: it never completes by itself
    bool unplugs = false;                             // the device goes away when it ends
};

class EmulatedUsbDevice {
public:
    EmulatedUsbDevice(EmulatedDeviceLayout layout, UsbPrinterBehaviour behaviour);

    const EmulatedDeviceLayout& Layout() const { return m_layout; }
    bool InterfaceBusy() const { return m_behaviour.busy; }
    bool KeepsCancelledWrites() const { return m_behaviour.keepCancelled; }

    // The errno a bulk write fails with at once, or 0 when it is taken.
    int SubmitError();
    BulkPlan PlanBulkOut(std::uint32_t offered);
    // A planned write was discarded: its bytes never arrive.
    void Abandon(const BulkPlan& plan);
    // A planned write completed: these bytes arrived.
    void Deliver(std::span<const std::uint8_t> bytes);

    // The data stage of a control IN request; none: the request stalls.
    std::optional<std::vector<std::uint8_t>> Control(const SetupPacket& setup);

    std::vector<std::uint8_t> Received() const;

private:
    std::optional<std::vector<std::uint8_t>> GetDescriptor(const SetupPacket& setup) const;
    std::uint8_t NextStatus();

    const EmulatedDeviceLayout m_layout;
    const UsbPrinterBehaviour m_behaviour;
    mutable std::mutex m_mutex;
    unsigned m_failedSubmits = 0;
    bool m_unplugFired = false;
    std::uint64_t m_promised = 0;  // bytes delivered or planned to be
    std::size_t m_statusIndex = 0;
    std::vector<std::uint8_t> m_received;
};
