// The serial port on Windows: a COM port opened exclusively (no sharing, so a
// second opener is refused by the system itself) as a raw 8N1 line. Every read
// and write is bounded through COMMTIMEOUTS set from the caller's deadline, so
// a silent or vanished device never hangs us.
#include "platform/SerialPort.h"

#include "PortIds.h"
#include "Utf16.h"

#include <windows.h>

namespace {

class ComPort final : public ByteLink {
public:
    explicit ComPort(HANDLE handle) : m_handle(handle) {}
    ~ComPort() override { CloseHandle(m_handle); }
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    bool MakeRaw();
    RomMonitorError Write(std::span<const std::uint8_t> bytes, const Deadline& deadline) override;
    RomMonitorError Read(std::span<std::uint8_t> buffer, std::size_t& got, const Deadline& deadline) override;
    std::size_t DiscardInput() override;

private:
    bool SetTimeouts(DWORD readInterval, DWORD readMultiplier, DWORD readConstant, DWORD writeConstant);

    HANDLE m_handle;
};

// At least a millisecond: a constant of 0 would mean "no time-out" for writes.
DWORD Ms(const Deadline& deadline)
{
    const int left = deadline.RemainingMs();
    return DWORD(left > 0 ? left : 1);
}

// 8N1, no flow control of either kind, no error characters, no abort on
// errors. The USB monitor ignores the speed; a UART would want 115200.
bool ComPort::MakeRaw()
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_handle, &dcb))
        return false;
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(m_handle, &dcb))
        return false;
    PurgeComm(m_handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    return true;
}

bool ComPort::SetTimeouts(DWORD readInterval, DWORD readMultiplier, DWORD readConstant, DWORD writeConstant)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = readInterval;
    timeouts.ReadTotalTimeoutMultiplier = readMultiplier;
    timeouts.ReadTotalTimeoutConstant = readConstant;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = writeConstant;
    return SetCommTimeouts(m_handle, &timeouts);
}

RomMonitorError ComPort::Write(std::span<const std::uint8_t> bytes, const Deadline& deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!SetTimeouts(MAXDWORD, 0, 0, Ms(deadline)))
            return kMonitorIoError;
        DWORD written = 0;
        if (!WriteFile(m_handle, bytes.data() + done, DWORD(bytes.size() - done), &written, nullptr))
            return kMonitorIoError;
        done += written;
        // A port that takes nothing until the time-out must not keep us here.
        if (done < bytes.size() && deadline.Expired())
            return kMonitorTimeout;
    }
    return kMonitorOk;
}

// The first byte with a total time-out alone, which every implementation
// honours (Wine lets a read with both read values at MAXDWORD wait forever);
// then what else has arrived, without waiting.
RomMonitorError ComPort::Read(std::span<std::uint8_t> buffer, std::size_t& got, const Deadline& deadline)
{
    got = 0;
    if (buffer.empty())
        return kMonitorOk;
    for (;;) {
        if (!SetTimeouts(0, 0, Ms(deadline), 0))
            return kMonitorIoError;
        DWORD n = 0;
        if (!ReadFile(m_handle, buffer.data(), 1, &n, nullptr))
            return kMonitorIoError;  // the port failed or was unplugged
        if (n > 0)
            break;
        if (deadline.Expired())
            return kMonitorTimeout;
    }
    got = 1;
    DWORD more = 0;
    if (buffer.size() > 1 && SetTimeouts(MAXDWORD, 0, 0, 0) &&
        ReadFile(m_handle, buffer.data() + 1, DWORD(buffer.size() - 1), &more, nullptr))
        got += more;
    return kMonitorOk;
}

std::size_t ComPort::DiscardInput()
{
    // Bounded, as on every system: what is left after 64 KiB is found by the
    // next command as unasked bytes.
    constexpr int kMaxReads = 256;
    std::size_t total = 0;
    std::uint8_t scratch[256];
    if (!SetTimeouts(MAXDWORD, 0, 0, 1))  // reads return at once with what is there
        return 0;
    for (int i = 0; i < kMaxReads; ++i) {
        DWORD n = 0;
        if (!ReadFile(m_handle, scratch, sizeof scratch, &n, nullptr) || n == 0)
            break;
        total += n;
    }
    return total;
}

}  // namespace

std::unique_ptr<ByteLink> OpenSerialPort(const std::string& path, RomMonitorError& error)
{
    error = kMonitorNotOpen;
    const HANDLE handle = CreateFileW(Widen(ComDevicePath(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;  // no such port, or another program holds it
    auto port = std::make_unique<ComPort>(handle);
    if (!port->MakeRaw())
        return nullptr;  // not a serial port
    error = kMonitorOk;
    return port;
}
