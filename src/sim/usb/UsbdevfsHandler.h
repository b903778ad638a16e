// Answers the usbdevfs requests that libusb clients make on one emulated
// device node. Runs on umockdev's own thread and never blocks it: writes that
// are still "on the wire" are held and handed back when their client reaps
// them. Each client reaps and discards only its own URBs, and those of a
// client that went away are dropped, as the kernel drops a closed file's.
#pragma once

#include "EmulatedUsbDevice.h"

#include <umockdev.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class UsbdevfsHandler {
public:
    UsbdevfsHandler(std::shared_ptr<EmulatedUsbDevice> device, std::function<void()> onUnplug);
    ~UsbdevfsHandler();
    UsbdevfsHandler(const UsbdevfsHandler&) = delete;
    UsbdevfsHandler& operator=(const UsbdevfsHandler&) = delete;

    UMockdevIoctlBase* Base() const { return m_base; }
    bool Unplugged() const;
    // The device goes away: writes on the wire end with "no device", and
    // every later request fails.
    void Unplug();

private:
    using Clock = std::chrono::steady_clock;
    struct InFlight {
        UMockdevIoctlClient* client = nullptr;  // referenced while the URB is held
        UMockdevIoctlData* urb = nullptr;  // our reference to the client's URB
        unsigned long clientAddress = 0;
        std::vector<std::uint8_t> payload;  // bulk: the bytes the device takes
        BulkPlan plan;
        bool bulk = false;
        std::optional<Clock::time_point> readyAt;
    };

    static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
    void Handle(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg);
    void Claim(UMockdevIoctlClient* client);
    void Release(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    int SubmitControl(UMockdevIoctlData* urbData, InFlight& entry);
    int SubmitBulk(UMockdevIoctlData* urbData, InFlight& entry);
    void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Finish(InFlight& entry);
    void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    std::optional<InFlight> TakeReady(UMockdevIoctlClient* client);
    void DropGoneClients();
    void DropClient(UMockdevIoctlClient* gone);
    void DropInFlight(const std::function<bool(UMockdevIoctlClient*)>& gone);
    static std::string NodeFile(UMockdevIoctlClient* client);
    static void Unref(InFlight& entry);
    void ReplyNothingReady(UMockdevIoctlClient* client);
    void MarkUnplugged();

    std::shared_ptr<EmulatedUsbDevice> m_device;
    std::function<void()> m_onUnplug;
    UMockdevIoctlBase* m_base = nullptr;
    mutable std::mutex m_mutex;
    std::deque<InFlight> m_inFlight;
    UMockdevIoctlClient* m_claimHolder = nullptr;  // referenced while held
    bool ClaimHeldByOther(UMockdevIoctlClient* client);
    bool m_unplugged = false;
    bool m_lastReapEmpty = false;
};
