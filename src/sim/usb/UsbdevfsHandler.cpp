// usbdevfs on an emulated node: claims, URB submission, reaping and discarding.
#include "UsbdevfsHandler.h"

#include "NodeUsers.h"

#include <sys/ioctl.h>

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Answering "nothing to reap" a little late keeps the client's event loop from
// spinning: the emulated node is a plain file, so poll() always reports it ready.
constexpr guint kIdleReapDelayMs = 3;
constexpr std::size_t kSetupSize = 8;

void Reply(UMockdevIoctlClient* client, long result, int error)
{
    umockdev_ioctl_client_complete(client, result, error);
}

gboolean ReplyTryAgain(gpointer client)
{
    Reply(UMOCKDEV_IOCTL_CLIENT(client), -1, EAGAIN);
    return G_SOURCE_REMOVE;
}

// The client's memory behind a pointer in a request. Null when it cannot be
// read: a program killed between its ioctl and our answer is gone.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    return umockdev_ioctl_data_resolve(data, offset, length, nullptr);
}

usbdevfs_urb* AsUrb(UMockdevIoctlData* data)
{
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

}  // namespace

UsbdevfsHandler::UsbdevfsHandler(std::shared_ptr<EmulatedUsbDevice> device, std::function<void()> onUnplug)
    : m_device(std::move(device)), m_onUnplug(std::move(onUnplug)), m_base(umockdev_ioctl_base_new())
{
    g_signal_connect(m_base, "handle-ioctl", G_CALLBACK(OnIoctl), this);
}

UsbdevfsHandler::~UsbdevfsHandler()
{
    g_signal_handlers_disconnect_by_data(m_base, this);
    // The testbed's thread has stopped calling us; taking the lock makes what
    // it last did visible here (GLib ends that thread through atomics of its
    // own, which a race checker cannot see).
    std::lock_guard lock(m_mutex);
    for (InFlight& entry : m_inFlight)
        Unref(entry);
    if (m_claimHolder)
        g_object_unref(m_claimHolder);
    g_object_unref(m_base);
}

bool UsbdevfsHandler::Unplugged() const
{
    std::lock_guard lock(m_mutex);
    return m_unplugged;
}

void UsbdevfsHandler::Unplug()
{
    std::lock_guard lock(m_mutex);
    MarkUnplugged();
}

void UsbdevfsHandler::MarkUnplugged()
{
    if (m_unplugged)
        return;
    m_unplugged = true;
    for (InFlight& entry : m_inFlight) {
        if (!entry.bulk || entry.plan.status != 0)
            continue;
        m_device->Abandon(entry.plan);
        entry.plan = BulkPlan{0, -ESHUTDOWN, std::chrono::milliseconds(0), false};
        entry.payload.clear();
        entry.readyAt = Clock::now();
    }
    if (m_onUnplug)
        m_onUnplug();
}

gboolean UsbdevfsHandler::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    auto* handler = static_cast<UsbdevfsHandler*>(self);
    std::lock_guard lock(handler->m_mutex);
    handler->Handle(client, umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client));
    return TRUE;
}

void UsbdevfsHandler::Unref(InFlight& entry)
{
    g_object_unref(entry.urb);
    g_object_unref(entry.client);
}

// A client that closed its node (or was killed) with URBs in flight: what was
// already on the wire arrived, the rest never will, and nothing of it is left
// for the next client to reap or trip over.
void UsbdevfsHandler::DropGoneClients()
{
    DropInFlight([](UMockdevIoctlClient* client) { return !umockdev_ioctl_client_get_connected(client); });
}

void UsbdevfsHandler::DropClient(UMockdevIoctlClient* gone)
{
    DropInFlight([gone](UMockdevIoctlClient* client) { return client == gone; });
}

void UsbdevfsHandler::DropInFlight(const std::function<bool(UMockdevIoctlClient*)>& gone)
{
    const auto now = Clock::now();
    std::erase_if(m_inFlight, [&](InFlight& entry) {
        if (!gone(entry.client))
            return false;
        const bool arrived = entry.readyAt && *entry.readyAt <= now && entry.plan.status == 0;
        if (entry.bulk && arrived)
            m_device->Deliver(entry.payload);
        else if (entry.bulk && entry.plan.status == 0)
            m_device->Abandon(entry.plan);
        Unref(entry);
        return true;
    });
}

void UsbdevfsHandler::Handle(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg)
{
    DropGoneClients();
    if (m_unplugged && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_REAPURB)
        return Reply(client, -1, ENODEV);

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = Resolve(arg, 0, sizeof(std::uint32_t));
        if (caps == nullptr)
            return Reply(client, -1, EFAULT);
        const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        std::memcpy(caps->data, &value, sizeof value);
        g_object_unref(caps);
        return Reply(client, 0, 0);
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
        return Claim(client);
    case USBDEVFS_RELEASEINTERFACE:
        return Release(client);
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
        return Reply(client, -1, ENODATA);  // no kernel driver is bound to detach or re-attach
    case USBDEVFS_SUBMITURB:
        return Submit(client, arg);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        return Reap(client, arg);
    case USBDEVFS_DISCARDURB:
        return Discard(client, arg);
    default:
        return Reply(client, -1, ENOTTY);
    }
}

// A claim ends with its holder's file, as the kernel releases it on close.
// A holder killed in the middle of a request still looks connected; when the
// asking client's own file is the only one left open on the node, the
// holder is gone all the same.
bool UsbdevfsHandler::ClaimHeldByOther(UMockdevIoctlClient* client)
{
    if (!m_claimHolder || m_claimHolder == client)
        return false;
    if (umockdev_ioctl_client_get_connected(m_claimHolder) && OpenFileCount(NodeFile(client)) > 1)
        return true;
    DropClient(m_claimHolder);
    g_object_unref(m_claimHolder);
    m_claimHolder = nullptr;
    return false;
}

// The node's file in the testbed, which a client holds open while it uses the device.
std::string UsbdevfsHandler::NodeFile(UMockdevIoctlClient* client)
{
    const char* root = std::getenv("UMOCKDEV_DIR");
    return std::string(root ? root : "") + umockdev_ioctl_client_get_devnode(client);
}

void UsbdevfsHandler::Claim(UMockdevIoctlClient* client)
{
    if (m_device->InterfaceBusy() || ClaimHeldByOther(client))
        return Reply(client, -1, EBUSY);
    if (!m_claimHolder)
        m_claimHolder = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
    Reply(client, 0, 0);
}

void UsbdevfsHandler::Release(UMockdevIoctlClient* client)
{
    if (m_claimHolder != client)
        return Reply(client, -1, EINVAL);
    g_object_unref(m_claimHolder);
    m_claimHolder = nullptr;
    Reply(client, 0, 0);
}

void UsbdevfsHandler::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    UMockdevIoctlData* urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
    if (urbData == nullptr)
        return Reply(client, -1, EFAULT);
    usbdevfs_urb* urb = AsUrb(urbData);
    InFlight entry;
    entry.clientAddress = urbData->client_addr;

    int error = EINVAL;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL)
        error = SubmitControl(urbData, entry);
    else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80) == 0)
        error = SubmitBulk(urbData, entry);
    if (error != 0) {
        g_object_unref(urbData);
        return Reply(client, -1, error);
    }
    entry.urb = urbData;
    entry.client = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
    m_inFlight.push_back(std::move(entry));
    m_lastReapEmpty = false;
    Reply(client, 0, 0);
}

int UsbdevfsHandler::SubmitControl(UMockdevIoctlData* urbData, InFlight& entry)
{
    usbdevfs_urb* urb = AsUrb(urbData);
    if (urb->buffer_length < int(kSetupSize))
        return EINVAL;
    UMockdevIoctlData* buffer = Resolve(urbData, offsetof(usbdevfs_urb, buffer), std::size_t(urb->buffer_length));
    if (buffer == nullptr)
        return EFAULT;
    auto setup = SetupPacket::Parse(std::span<const std::uint8_t, kSetupSize>(buffer->data, kSetupSize));
    std::optional<std::vector<std::uint8_t>> answer;
    if ((setup.requestType & 0x80) != 0)
        answer = m_device->Control(setup);
    if (answer) {
        const std::size_t room = std::size_t(urb->buffer_length) - kSetupSize;
        answer->resize(std::min(answer->size(), room));
        std::copy(answer->begin(), answer->end(), buffer->data + kSetupSize);
        entry.plan.accepted = std::uint32_t(answer->size());
    } else {
        entry.plan.status = -EPIPE;  // a stall, as a device answers a request it does not know
    }
    g_object_unref(buffer);
    entry.readyAt = Clock::now();
    return 0;
}

int UsbdevfsHandler::SubmitBulk(UMockdevIoctlData* urbData, InFlight& entry)
{
    if (const int error = m_device->SubmitError())
        return error;
    usbdevfs_urb* urb = AsUrb(urbData);
    const std::size_t length = std::size_t(std::max(urb->buffer_length, 0));
    // Read the data before the device plans to take any of it: a client that
    // is gone by now must leave the device as it was.
    UMockdevIoctlData* buffer = nullptr;
    if (length > 0 && (buffer = Resolve(urbData, offsetof(usbdevfs_urb, buffer), length)) == nullptr)
        return EFAULT;
    entry.bulk = true;
    entry.plan = m_device->PlanBulkOut(std::uint32_t(length));
    if (entry.plan.accepted > 0)
        entry.payload.assign(buffer->data, buffer->data + std::min<std::size_t>(entry.plan.accepted, length));
    if (buffer != nullptr)
        g_object_unref(buffer);
    if (entry.plan.after)
        entry.readyAt = Clock::now() + *entry.plan.after;
    return 0;
}

std::optional<UsbdevfsHandler::InFlight> UsbdevfsHandler::TakeReady(UMockdevIoctlClient* client)
{
    const auto now = Clock::now();
    auto ready = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const InFlight& entry) {
        return entry.client == client && entry.readyAt && *entry.readyAt <= now;
    });
    if (ready == m_inFlight.end())
        return std::nullopt;
    InFlight entry = std::move(*ready);
    m_inFlight.erase(ready);
    return entry;
}

void UsbdevfsHandler::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    std::optional<InFlight> entry = TakeReady(client);
    if (!entry) {
        if (m_unplugged)
            return Reply(client, -1, ENODEV);
        return ReplyNothingReady(client);
    }
    Finish(*entry);
    UMockdevIoctlData* pointer = Resolve(arg, 0, sizeof(void*));
    if (pointer != nullptr) {
        umockdev_ioctl_data_set_ptr(pointer, 0, entry->urb);
        g_object_unref(pointer);
    }
    Unref(*entry);
    m_lastReapEmpty = false;
    Reply(client, 0, 0);
}

void UsbdevfsHandler::Finish(InFlight& entry)
{
    usbdevfs_urb* urb = AsUrb(entry.urb);
    urb->status = entry.plan.status;
    urb->actual_length = entry.plan.status == 0 ? int(entry.plan.accepted) : 0;
    if (entry.bulk && entry.plan.status == 0)
        m_device->Deliver(entry.payload);
    if (entry.plan.unplugs)
        MarkUnplugged();
}

void UsbdevfsHandler::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    const unsigned long address = *reinterpret_cast<unsigned long*>(arg->data);
    auto found = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const InFlight& entry) {
        return entry.client == client && entry.clientAddress == address;
    });
    if (found == m_inFlight.end())
        return Reply(client, -1, EINVAL);
    if (m_device->KeepsCancelledWrites())
        return Reply(client, 0, 0);  // taken, and never heard of again
    if (found->bulk)
        m_device->Abandon(found->plan);
    found->plan = BulkPlan{0, -ENOENT, std::chrono::milliseconds(0), false};
    found->payload.clear();
    found->readyAt = Clock::now();
    Reply(client, 0, 0);
}

void UsbdevfsHandler::ReplyNothingReady(UMockdevIoctlClient* client)
{
    if (!m_lastReapEmpty) {
        // The first empty reap after real work is answered at once, so that a
        // client draining its completions is not slowed down.
        m_lastReapEmpty = true;
        return Reply(client, -1, EAGAIN);
    }
    GSource* timer = g_timeout_source_new(kIdleReapDelayMs);
    g_source_set_callback(timer, ReplyTryAgain, g_object_ref(client), g_object_unref);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(timer, context);
    g_main_context_unref(context);
    g_source_unref(timer);
}
