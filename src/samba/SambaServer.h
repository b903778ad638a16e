// The ROM-monitor server: seven operations on the chip behind a bootloader
// port. Every call sets its error out-parameter (0 = success) and returns
// within a bounded time, whatever the device does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kPortSlots = 10;       // SbScanPorts fills at most this many names
constexpr int kPortNameBytes = 100;  // each in a buffer of this size, zero-terminated

// Ten cleared name slots and the array of pointers to them that SbScanPorts
// takes. Cleared, so a slot the server leaves alone reads as empty.
struct PortSlots {
    std::uint8_t buffers[kPortSlots][kPortNameBytes] = {};
    std::uint8_t* list[kPortSlots];

    PortSlots()
    {
        for (int i = 0; i < kPortSlots; ++i)
            list[i] = buffers[i];
    }
    PortSlots(const PortSlots&) = delete;
    PortSlots& operator=(const PortSlots&) = delete;

    // The name in a slot, or null when it has no terminator inside the slot
    // (outside the server's contract: never read past it).
    const char* Name(int slot) const
    {
        const std::uint8_t* b = buffers[slot];
        for (int i = 0; i < kPortNameBytes; ++i)
            if (b[i] == 0)
                return reinterpret_cast<const char*>(b);
        return nullptr;
    }
};

// A bootloader port as a station sees it: the path OpenPath takes, and
// where its device sits on the USB ("1-1.3": bus 1, ports 1 then 3), empty
// when the system does not say.
struct MonitorPort {
    std::string path;
    std::string usbPath;
};

class SambaServer {
public:
    virtual ~SambaServer() = default;

    // list: the address of ten pointers to 100-byte buffers; one zero-terminated
    // port name is written into each buffer filled, slot 0 first.
    virtual void SbScanPorts(std::uint8_t** list) = 0;
    // handle becomes non-zero when the port opened and stays 0 otherwise.
    virtual void SbOpen(const std::uint8_t* name, std::int32_t* handle) = 0;
    virtual void SbClose(std::int32_t handle) = 0;
    virtual void SbReadWord(std::int32_t handle, std::int32_t* value, std::int32_t address,
                            std::int32_t* error) = 0;
    virtual void SbWriteWord(std::int32_t handle, std::int32_t value, std::int32_t address,
                             std::int32_t* error) = 0;
    virtual void SbWriteBlock(std::int32_t handle, std::int32_t address, const std::uint8_t* data,
                              std::int32_t length, std::int32_t* error) = 0;
    // Runs the code at address. The monitor takes no request before the code
    // has returned to it, so results in target memory can be read at once:
    // the read is answered after the run (and waits for it, with the go
    // time-out).
    virtual void SbGo(std::int32_t handle, std::int32_t address, std::int32_t* error) = 0;
    // Our own addition to the operations: length bytes of target memory from
    // address on into data (the monitor's block read), for reading flash back.
    virtual void SbReadBlock(std::int32_t handle, std::int32_t address, std::uint8_t* data, std::int32_t length,
                             std::int32_t* error) = 0;
    // Our own addition too: opens a port by its system path, whether a scan
    // listed it or not (the command line's --port). handle as for SbOpen; the
    // result is a RomMonitorError.
    virtual std::int32_t OpenPath(const std::string& path, std::int32_t* handle) = 0;
    // Our own addition as well: every bootloader port present, however many.
    // The scan fills ten slots, which is the dialog's number; a production
    // line's station may have more printers. By default the scan's
    // bootloader names, each opened by its name.
    virtual std::vector<MonitorPort> MonitorPorts();
};
