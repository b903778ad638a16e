// The emulated device's answers: standard descriptors, the printer class's port
// status, and bulk writes shaped by the scripted behaviour.
#include "EmulatedUsbDevice.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::uint8_t kStandardDeviceIn = 0x80;
constexpr std::uint8_t kClassInterfaceIn = 0xA1;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kGetPortStatus = 1;
constexpr std::chrono::milliseconds kUnplugDelay{20};

// Little-endian, as setup packet fields are on the wire: low 0x34 and high 0x12 give 0x1234.
std::uint16_t Le16(std::uint8_t low, std::uint8_t high)
{
    return std::uint16_t(low | (high << 8));
}

}  // namespace

SetupPacket SetupPacket::Parse(std::span<const std::uint8_t, 8> bytes)
{
    return {bytes[0], bytes[1], Le16(bytes[2], bytes[3]), Le16(bytes[4], bytes[5]), Le16(bytes[6], bytes[7])};
}

EmulatedUsbDevice::EmulatedUsbDevice(EmulatedDeviceLayout layout, UsbPrinterBehaviour behaviour)
    : m_layout(std::move(layout)), m_behaviour(std::move(behaviour))
{
}

// The first failSubmits calls return EIO and all later ones 0: with failSubmits 2 the answers run
// EIO, EIO, 0, 0.
int EmulatedUsbDevice::SubmitError()
{
    std::lock_guard lock(m_mutex);
    if (m_failedSubmits >= m_behaviour.failSubmits)
        return 0;
    ++m_failedSubmits;
    return EIO;
}

// The unplug is checked before the stall, and each write is cut short at the nearer limit, so no
// write crosses one. With unplugAfter 100, 80 promised and 64 offered, 20 are accepted and the
// next call returns the unplug plan. Once that plan is given, unplugAt stays empty.
BulkPlan EmulatedUsbDevice::PlanBulkOut(std::uint32_t offered)
{
    std::lock_guard lock(m_mutex);
    const auto& stallAt = m_behaviour.stallAfter;
    const std::optional<std::uint64_t> unplugAt =
        m_unplugFired ? std::nullopt : m_behaviour.unplugAfter;  // a replugged printer stays
    if (unplugAt && m_promised >= *unplugAt) {
        m_unplugFired = true;
        return {0, -ESHUTDOWN, kUnplugDelay, true};
    }
    // The stall plan takes nothing and has no completion time, so the write waits until it is
    // cancelled.
    if (stallAt && m_promised >= *stallAt)
        return {0, 0, std::nullopt, false};

    std::uint64_t accepted = std::min(offered, m_behaviour.acceptPerUrb.value_or(offered));
    // Both checks above return once m_promised reaches a limit, so this subtraction cannot go
    // below zero.
    for (const auto& limit : {unplugAt, stallAt})
        if (limit)
            accepted = std::min(accepted, *limit - m_promised);
    m_promised += accepted;

    BulkPlan plan{std::uint32_t(accepted), 0, std::chrono::milliseconds(m_behaviour.pendingMs), false};
    // Any negative pendingMs, not only -1, gives a write that never completes by itself.
    if (m_behaviour.pendingMs < 0)
        plan.after.reset();
    return plan;
}

// Takes back what PlanBulkOut counted, so bytes of discarded writes do not bring the stall or
// unplug limit nearer.
void EmulatedUsbDevice::Abandon(const BulkPlan& plan)
{
    std::lock_guard lock(m_mutex);
    m_promised -= plan.accepted;
}

void EmulatedUsbDevice::Deliver(std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> EmulatedUsbDevice::Control(const SetupPacket& setup)
{
    std::optional<std::vector<std::uint8_t>> answer;
    if (setup.requestType == kStandardDeviceIn && setup.request == kGetDescriptor)
        answer = GetDescriptor(setup);
    else if (setup.requestType == kClassInterfaceIn && setup.request == kGetPortStatus && setup.value == 0)
        answer = std::vector<std::uint8_t>{NextStatus()};
    // Truncated to wLength, as a host asking for only the first 8 bytes of the device descriptor
    // gets 8.
    if (answer && answer->size() > setup.length)
        answer->resize(setup.length);
    return answer;
}

std::optional<std::vector<std::uint8_t>> EmulatedUsbDevice::GetDescriptor(const SetupPacket& setup) const
{
    // wValue carries the descriptor type in its high byte and the index in its low one: 0x0302
    // asks for string 2.
    const auto type = std::uint8_t(setup.value >> 8);
    const auto index = std::uint8_t(setup.value & 0xFF);
    switch (type) {
    case 1: return DeviceDescriptor(m_layout);
    case 2: return ConfigDescriptor(m_layout);
    case 3: return StringDescriptor(m_layout, index);
    default: return std::nullopt;
    }
}

std::uint8_t EmulatedUsbDevice::NextStatus()
{
    std::lock_guard lock(m_mutex);
    const auto& statuses = m_behaviour.statuses;
    if (statuses.empty())
        return 0x18;
    // With statuses {a, b} the calls answer a, b, b, b; the index keeps counting and is clamped
    // here.
    const std::uint8_t status = statuses[std::min(m_statusIndex, statuses.size() - 1)];
    ++m_statusIndex;
    return status;
}

std::vector<std::uint8_t> EmulatedUsbDevice::Received() const
{
    std::lock_guard lock(m_mutex);
    // A copy taken under the lock, so the caller gets a whole snapshot while deliveries go on.
    return m_received;
}
