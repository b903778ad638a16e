// The fakes at the seams of TestSupport.h: scripted server, USB layer, box recorder.
#include "TestSupport.h"

#include "platform/RomMonitorError.h"
#include "samba/SambaUpdater.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

MessageBoxRecorder::MessageBoxRecorder()
{
    // Each call is recorded under the mutex. whileOpen runs after the lock is released, so it may
    // call Calls() without deadlocking. The sink returns 1 as the box's result, and the sink it
    // replaced is kept in m_old.
    m_old = SetMessageBoxSink([this](const MessageBoxCall& call) {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        if (whileOpen)
            whileOpen();
        return 1;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // Puts back the sink that the constructor replaced; with nested recorders, destroying them in
    // reverse order restores each one's predecessor.
    SetMessageBoxSink(m_old);
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can read it while the sink is still appending.
    return m_calls;
}

std::int32_t OpenFirstScanned(SambaServer& server)
{
    PortSlots slots;
    server.SbScanPorts(slots.list);
    // Starts at 0 so that a server that never writes the handle reads as not opened.
    std::int32_t handle = 0;
    server.SbOpen(slots.buffers[0], &handle);
    return handle;
}

void FakeSambaServer::SbScanPorts(std::uint8_t** list)
{
    ++scans;
    // At most kPortSlots slots are filled, and slots beyond ports.size() are left as they were.
    // Each slot is zeroed and then given at most kPortNameBytes bytes, so a name that long has no
    // terminating zero.
    for (std::size_t i = 0; i < ports.size() && i < std::size_t(kPortSlots); ++i) {
        std::memset(list[i], 0, kPortNameBytes);
        std::memcpy(list[i], ports[i].data(), std::min<std::size_t>(ports[i].size(), kPortNameBytes));
    }
}

void FakeSambaServer::SbOpen(const std::uint8_t* name, std::int32_t* handle)
{
    ++opens;
    // The name is read as a C string, up to its first zero byte.
    auto it = openable.find(reinterpret_cast<const char*>(name));
    *handle = it == openable.end() ? 0 : it->second;
}

void FakeSambaServer::SbClose(std::int32_t handle)
{
    ++closes;
    closedHandles.push_back(handle);
}

void FakeSambaServer::SbReadWord(std::int32_t, std::int32_t* value, std::int32_t address, std::int32_t* error)
{
    ++reads;
    *error = readError;
    // readError is reported, but a value is still written: chipId at the chip-id address whatever
    // memory holds, otherwise the stored word or 0.
    auto it = memory.find(std::uint32_t(address));
    *value = std::int32_t(address == std::int32_t(0x400E0740) ? chipId : it != memory.end() ? it->second : 0);
}

void FakeSambaServer::SbWriteWord(std::int32_t, std::int32_t value, std::int32_t address, std::int32_t* error)
{
    // Kept so that a later SbReadWord of the same address returns it; the chip-id address is the
    // exception.
    memory[std::uint32_t(address)] = std::uint32_t(value);
    *error = 0;
}

void FakeSambaServer::SbWriteBlock(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t* error)
{
    *error = 0;
}

void FakeSambaServer::SbGo(std::int32_t, std::int32_t, std::int32_t* error)
{
    *error = 0;
}

// The flash as the monitor's reads see it.
constexpr std::uint32_t kFlashStart = 0x00400000;

void FakeSambaServer::SbReadBlock(std::int32_t, std::int32_t address, std::uint8_t* data, std::int32_t length,
                                  std::int32_t* error)
{
    for (std::int32_t i = 0; i < length; ++i) {
        // The arithmetic is unsigned, so an address below kFlashStart wraps to a huge offset and
        // reads as 0xFF. For example, address 0x00400010 with i = 2 gives offset 0x12.
        const std::uint32_t offset = std::uint32_t(address) - kFlashStart + std::uint32_t(i);
        data[i] = offset < flash.size() ? flash[offset] : std::uint8_t(0xFF);  // erased beyond
    }
    *error = 0;
}

std::int32_t FakeSambaServer::OpenPath(const std::string& path, std::int32_t* handle)
{
    ++opens;
    auto it = openable.find(path);
    *handle = it == openable.end() ? 0 : it->second;
    // Uses the same openable map as SbOpen, so an entry matches whether it is given as a port name
    // or as a path.
    return *handle != 0 ? kMonitorOk : kMonitorNotOpen;
}

FakeSambaFactory::FakeSambaFactory(std::shared_ptr<SambaServer> server, int failWith)
    : m_server(std::move(server)), m_failWith(failWith)
{
}

SambaServerFactory FakeSambaFactory::Make()
{
    // The lambda captures this. Every call counts a creation and then either sets errorCode and
    // returns nullptr, or returns the same shared server.
    return [this](int& errorCode) -> std::shared_ptr<SambaServer> {
        ++creations;
        if (m_failWith != 0) {
            errorCode = m_failWith;
            return nullptr;
        }
        return m_server;
    };
}

void SambaUpdaterTestAccess::Publish(CSambaUpdater& samba, std::uint32_t workerState, std::uint32_t progress)
{
    // Progress is stored before the state, both with release, so a reader that acquires the new
    // state also sees its progress.
    samba.m_progress.store(progress, std::memory_order_release);
    samba.m_workerState.store(workerState, std::memory_order_release);
}

std::string FakeUsbLayer::PathFor(const char* vidPid, const std::string& instance)
{
    return std::string("\\\\?\\usb#") + vidPid + "#" + instance + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

bool FakeUsbLayer::ListInterfaces(std::vector<std::optional<std::string>>& out)
{
    ++lists;
    // On failure, out is left untouched.
    if (listFails)
        return false;
    out = paths;
    return true;
}

UsbHandle FakeUsbLayer::Open(const std::string& path, UsbOpenError* why)
{
    if (why)
        *why = UsbOpenError::None;
    // A path listed as unopenable fails with openError and is not recorded in opened. Every other
    // open gets a new handle, counting up from 100.
    for (const std::string& p : unopenable) {
        if (p != path)
            continue;
        if (why)
            *why = openError;
        return kNoUsbHandle;
    }
    opened.push_back(path);
    return m_next++;
}

void FakeUsbLayer::Close(UsbHandle)
{
    ++closes;
}

void FakeUsbLayer::Accept(const std::uint8_t* data, std::uint32_t offered, std::uint32_t accept,
                          std::uint32_t& accepted)
{
    // min() turns accept = UINT32_MAX into the whole of offered.
    accepted = std::min(offered, accept);
    received.insert(received.end(), data, data + accepted);
}

WriteStart FakeUsbLayer::BeginWrite(UsbHandle, const std::uint8_t* data, std::uint32_t length,
                                    std::uint32_t& accepted)
{
    writes.emplace_back(data, length);
    // An empty script gives a default Write, which completes at once and takes everything.
    m_current = script.empty() ? Write{} : script.front();
    if (!script.empty())
        script.pop_front();
    // Only a Completed write takes bytes here; a Pending write takes them in GetWriteResult, after
    // its waits.
    if (m_current.start == WriteStart::Completed)
        Accept(data, length, m_current.accept, accepted);
    m_pendingData = data;
    m_pendingLength = length;
    m_waitsLeft = m_current.timeoutsBeforeSignal;
    return m_current.start;
}

WaitResult FakeUsbLayer::WaitWrite(UsbHandle, int, const std::atomic<bool>* stop)
{
    // stop is checked before counting, so a stop neither counts as a wait nor uses up a scripted
    // time-out.
    if (stop && stop->load())
        return WaitResult::TimedOut;  // cut short, not a time-out of the device's
    ++waits;
    // -1 times out forever; with timeoutsBeforeSignal = 2, waits give TimedOut, TimedOut, then
    // Signalled.
    if (m_waitsLeft < 0)
        return WaitResult::TimedOut;
    if (m_waitsLeft > 0) {
        --m_waitsLeft;
        return WaitResult::TimedOut;
    }
    return WaitResult::Signalled;
}

bool FakeUsbLayer::GetWriteResult(UsbHandle, std::uint32_t& accepted)
{
    // A failing result still takes acceptedBeforeError bytes into received.
    if (m_current.resultFails) {
        Accept(m_pendingData, m_pendingLength, m_current.acceptedBeforeError, accepted);
        return false;
    }
    Accept(m_pendingData, m_pendingLength, m_current.accept, accepted);
    return true;
}

void FakeUsbLayer::CancelWrite(UsbHandle)
{
    // A cancelled write ends in an error, having taken what the script says.
    m_current.resultFails = true;
    ++cancels;
}

bool FakeUsbLayer::GetPortStatus(UsbHandle, std::uint8_t& status)
{
    ++statusQueries;
    if (statuses.empty())
        return false;
    std::optional<std::uint8_t> next = statuses.front();
    // The last entry is never popped, so it answers every later query; for example, {0x10,
    // nullopt} gives 0x10 once and then fails from then on.
    if (statuses.size() > 1)
        statuses.pop_front();
    if (!next)
        return false;
    status = *next;
    return true;
}
