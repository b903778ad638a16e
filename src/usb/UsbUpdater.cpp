/*
 * Finds the update device among the listed USB interfaces and streams a firmware buffer to it in
 * writes of at most 64 bytes, one at a time. SendFirmware runs Transfer, which opens a device
 * through OpenDevice and starts each write. When a write is pending, WaitForWrite waits for it in
 * 2-second steps. When a write is refused, Transfer closes the device and scans again. Every way a
 * transfer ends is recorded in m_end, and m_progress holds the accepted percentage for a polling
 * thread. RequestStop is seen between writes and during each wait, and SendFirmware publishes the
 * end last, so End() should be read only once TransferEnded() is true.
 */
#include "UsbUpdater.h"

#include "UsbTrace.h"
#include "platform/MessageBox.h"
#include "platform/Trace.h"

#include <algorithm>

const char* const kUsbPathPid6006 = "\\\\?\\usb#vid_03eb&pid_6006#";
const char* const kUsbPathUpdatable = "\\\\?\\usb#vid_03eb&pid_5730#";
const char* const kUsbPathPid6013 = "\\\\?\\usb#vid_03eb&pid_6013#";
const char* const kUsbPathVid0009 = "\\\\?\\usb#vid_0009&pid_0005#";

namespace {

constexpr int kMaxInterfaces = 127;       // one scan examines positions 0 to 126
constexpr std::uint32_t kChunkSize = 64;
// Each timed-out wait step adds 2 to stalledSeconds.
constexpr int kWaitStepMs = 2000;
// Once counter exceeds this, from the seventh timed-out step in a row, each further timed-out step
// reads the port status.
constexpr unsigned kTimeoutsBeforeStatus = 6;
constexpr std::uint8_t kStatusWriteError = 0x98;

bool Contains(const std::string& path, const char* text)
{
    return path.find(text) != std::string::npos;
}

// Device paths name the same device in any letter case (Windows compares
// them so): a --device path typed in capitals still picks its device.
bool SamePath(const std::string& a, const std::string& b)
{
    // Only ASCII A to Z are folded, and paths of different lengths never match.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool IsCandidatePath(const std::string& path)
{
    // These are plain substring tests and are case-sensitive.
    return Contains(path, kUsbPathPid6006) || Contains(path, kUsbPathUpdatable) ||
           Contains(path, kUsbPathPid6013) || Contains(path, kUsbPathVid0009);
}

bool IsUpdatablePath(const std::string& path)
{
    return Contains(path, kUsbPathUpdatable);
}

// The default layer is the system layer wrapped in tracing, from CreateRouteUsbLayer.
CUsbUpdater::CUsbUpdater() : CUsbUpdater(CreateRouteUsbLayer()) {}

CUsbUpdater::CUsbUpdater(std::shared_ptr<UsbDeviceLayer> layer) : m_layer(std::move(layer)) {}

CUsbUpdater::~CUsbUpdater()
{
    CloseDevice();
}

void CUsbUpdater::CloseDevice()
{
    // The handle is reset even without a layer, so a second call does nothing.
    if (m_hDevice != kNoUsbHandle && m_layer)
        m_layer->Close(m_hDevice);
    m_hDevice = kNoUsbHandle;
}

bool CUsbUpdater::OpenDevice()
{
    // A held device is kept without a rescan, which lets WaitForWrite's status check call this
    // cheaply.
    if (m_hDevice != kNoUsbHandle)
        return true;

    std::vector<std::optional<std::string>> paths;
    // A missing layer and a failed listing both show the "No hardware device" box.
    if (!m_layer || !m_layer->ListInterfaces(paths)) {
        MessageBoxW("No hardware device", nullptr, MB_OK);
        return false;
    }

    // This records only the first update device that failed to open in this scan.
    m_openFailure.reset();
    bool enumerationFailedAtLast = false;
    for (int position = 0; position < kMaxInterfaces; ++position) {
        if (position >= int(paths.size())) {
            // This is true only when the list holds exactly 126 entries and none of them opened.
            // With 10 entries the break comes at position 10 and the scan quietly returns false.
            // With 200 entries, positions from 126 on are never examined.
            enumerationFailedAtLast = position == kMaxInterfaces - 1;
            break;
        }
        const std::optional<std::string>& path = paths[std::size_t(position)];
        if (!path || !IsCandidatePath(*path) || (!m_onlyPath.empty() && !SamePath(*path, m_onlyPath)))
            continue;
        // This is set before the open is tried, so after a scan in which nothing opened it
        // describes the last candidate tried.
        m_isVid0009 = Contains(*path, kUsbPathVid0009);
        UsbOpenError why = UsbOpenError::None;
        m_hDevice = m_layer->Open(*path, &why);
        if (m_hDevice == kNoUsbHandle) {
            if (!m_openFailure && IsUpdatablePath(*path))
                m_openFailure = UsbOpenFailure{*path, why};
            continue;
        }
        m_isUpdatable = IsUpdatablePath(*path);
        m_openedPath = *path;
        // A failure stays recorded when the device opened is of another kind.
        if (m_isUpdatable)
            m_openFailure.reset();
        break;
    }

    if (enumerationFailedAtLast) {
        MessageBoxW("Can not Open USB port", nullptr, MB_OK);
        return false;
    }
    // Discarding buffers and clearing a comm error mean nothing to a USB
    // printer here: there is nothing to do for them.
    return m_hDevice != kNoUsbHandle;
}

// Cancels the pending write and waits (bounded) until it is reaped, so the
// count it took before the end is known and nothing is left on the wire.
CUsbUpdater::Pending CUsbUpdater::EndPending(UsbTransferEnd::Cause cause, std::uint32_t& accepted)
{
    // accepted starts at 0 and takes whatever count GetWriteResult writes. Its return value is
    // ignored, and the cause is recorded either way.
    m_layer->CancelWrite(m_hDevice);
    accepted = 0;
    m_layer->GetWriteResult(m_hDevice, accepted);
    m_end.cause = cause;
    return Pending::Ended;
}

CUsbUpdater::Pending CUsbUpdater::WaitForWrite(unsigned& counter, std::uint32_t& accepted)
{
    using Cause = UsbTransferEnd::Cause;
    // Stalled steps are counted per write. counter belongs to the caller and persists across
    // chunks, and only a completed wait resets it.
    unsigned stalledWaits = 0;
    for (;;) {
        const WaitResult wait = m_layer->WaitWrite(m_hDevice, kWaitStepMs, &m_stopRequested);
        if (StopRequested())
            return EndPending(Cause::Stopped, accepted);
        if (wait == WaitResult::Signalled) {
            counter = 0;
            if (m_layer->GetWriteResult(m_hDevice, accepted))
                return Pending::Done;
            m_end.cause = m_layer->DeviceGone(m_hDevice) ? Cause::Unplugged : Cause::WriteFailed;
            return Pending::Ended;
        }
        if (wait == WaitResult::Failed)
            return EndPending(m_layer->DeviceGone(m_hDevice) ? Cause::Unplugged : Cause::WriteFailed, accepted);
        // For example, the third timed-out step makes stalledSeconds 6. The 31st step ends the
        // write as Stalled, with stalledSeconds at 62.
        m_end.stalledSeconds = ++stalledWaits * unsigned(kWaitStepMs / 1000);
        if (stalledWaits > kMaxStalledWaits)
            return EndPending(Cause::Stalled, accepted);
        // When the status cannot be read, the loop just waits another step.
        if (++counter > kTimeoutsBeforeStatus && OpenDevice()) {
            std::uint8_t status = 0;
            if (!m_layer->GetPortStatus(m_hDevice, status))
                continue;
            m_end.lastStatus = status;
            if (status == kStatusWriteError) {
                // The Ended result is returned only after the box is shown, so the cancelled write
                // is reaped before the user sees the message.
                EndPending(Cause::StatusError, accepted);
                MessageBoxW("读写USB口出错！", nullptr, MB_ICONINFORMATION);
                return Pending::Ended;
            }
        }
    }
}

namespace {

// How the transfer ended, for the protocol trace.
std::string TransferNote(const UsbTransferEnd& end, std::uint32_t length)
{
    using C = UsbTransferEnd::Cause;
    // The note reads, for example, "done after 150 of 150 bytes".
    const char* how = "";
    switch (end.cause) {
    case C::NotStarted: how = "not started"; break;
    case C::Completed: how = "done"; break;
    case C::Stopped: how = "stopped"; break;
    case C::WriteFailed: how = "failed: a write ended with an error"; break;
    case C::Unplugged: how = "failed: the device went away"; break;
    case C::Stalled: how = "failed: a write stayed pending"; break;
    case C::StatusError: how = "failed: port status error"; break;
    case C::Refused: how = "failed: writes refused"; break;
    case C::ReopenFailed: how = "failed: the device could not be opened again"; break;
    case C::NothingAccepted: how = "failed: writes took nothing"; break;
    }
    return std::string(how) + " after " + std::to_string(end.accepted) + " of " + std::to_string(length) + " bytes";
}

}  // namespace

std::uint32_t CUsbUpdater::SendFirmware(const std::uint8_t* data, std::uint32_t length)
{
    const std::uint32_t sent = Transfer(data, length);
    // This stores the count in m_end, so a polling thread can read it from End().
    m_end.accepted = sent;
    if (Tracing())
        TraceLine("usb", m_openedPath, '#', TransferNote(m_end, length));
    // Last: whoever polls may take the outcome, and the device, from here on.
    MarkTransferEnded();
    return sent;
}

std::uint32_t CUsbUpdater::Transfer(const std::uint8_t* data, std::uint32_t length)
{
    using Cause = UsbTransferEnd::Cause;
    // Clearing m_end resets the cause to NotStarted. Null data, zero length and no device all
    // return 0 with that cause.
    m_end = {};
    if (data == nullptr || length == 0 || !OpenDevice())
        return 0;

    std::uint32_t sent = 0;
    unsigned counter = 0;      // time-outs of a pending write, and reopen attempts
    unsigned emptyWrites = 0;  // completions in a row that accepted nothing
    m_progress.store(0, std::memory_order_release);
    // The 64-bit product avoids overflow: sent 50,000,000 of length 100,000,000 gives
    // 5,000,000,000 before division, so m_progress is 50. The min keeps sent from passing length.
    const auto account = [&](std::uint32_t accepted) {
        sent += std::min(accepted, length - sent);
        m_progress.store(std::uint8_t(std::uint64_t(sent) * 100 / length), std::memory_order_release);
    };

    while (sent < length) {
        if (StopRequested()) {
            m_end.cause = Cause::Stopped;
            return sent;
        }
        // For example, a length of 150 goes out as writes of 64, 64 and 22 bytes.
        const std::uint32_t chunk = std::min(length - sent, kChunkSize);
        std::uint32_t accepted = 0;
        WriteStart start = m_layer->BeginWrite(m_hDevice, data + sent, chunk, accepted);

        // A pending write that completes with Done falls through to the success branch below, like
        // a Completed start.
        if (start == WriteStart::Pending && WaitForWrite(counter, accepted) == Pending::Ended) {
            // Bytes a failed or cancelled write took did reach the device.
            account(accepted);
            return sent;
        }
        if (start == WriteStart::Failed) {
            ++m_end.refusedWrites;
            // counter is 0 on the first refusal and 1 on the second, and each of those refusals
            // closes the device and rescans. The third refusal in a row, with counter at 2, ends
            // the transfer.
            if (counter > 1) {
                // No handle here means the previous rescan found nothing to open.
                m_end.cause = m_hDevice == kNoUsbHandle ? Cause::ReopenFailed : Cause::Refused;
                return sent;
            }
            accepted = 0;
            ++counter;
            CloseDevice();
            // The rest of the file must not go to a device of another kind
            // that the new scan happens to find first.
            if (OpenDevice() && !m_isUpdatable) {
                m_end.cause = Cause::ReopenFailed;
                return sent;
            }
        } else {
            m_end.refusedWrites = 0;
            // For example, 1000 completions in a row that each take 0 bytes end the transfer.
            emptyWrites = accepted == 0 ? emptyWrites + 1 : 0;
            if (emptyWrites >= kMaxEmptyWrites) {
                m_end.cause = Cause::NothingAccepted;
                return sent;
            }
        }
        account(accepted);
    }
    m_end.cause = Cause::Completed;
    return sent;
}
