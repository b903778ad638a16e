// The flash applet's mailbox, as the host drives it: where the applet runs, its
// six mailbox words, the command codes, and one function per applet request.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

class SambaConnection;

// The applet area in SRAM and its mailbox.
constexpr std::uint32_t kAppletAddress = 0x20000800;
constexpr std::uint32_t kMailboxCommand = 0x20000840;
constexpr std::uint32_t kMailboxStatus = 0x20000844;
constexpr std::uint32_t kMailboxArg0 = 0x20000848;
constexpr std::uint32_t kMailboxArg1 = 0x2000084C;
constexpr std::uint32_t kMailboxArg2 = 0x20000850;
constexpr std::uint32_t kMailboxArg3 = 0x20000854;

enum AppletCommand : std::uint32_t {
    kAppletInit = 0,
    kAppletWrite = 2,
    kAppletLock = 4,
    kAppletUnlock = 5,
    kAppletGpnvm = 6,
    kAppletChecksum = 0x10,  // ours: CRC-32 of a flash range (argument 0 offset, 1 length; back in 0)
    kAppletUniqueId = 0x11,  // ours: the chip's 128-bit unique identifier, back in arguments 0 to 3
};

// The checksum command builds its tables at the start of the buffer.
constexpr std::uint32_t kChecksumScratchBytes = 4096;

// The low-level-init applet's status when the watchdog is still running
// after its disable (the watchdog's mode was set before it ran).
constexpr std::uint32_t kStatusWatchdogRunning = 9;
// Our flash applet's status when the chip's flash descriptor gives another
// flash or page size than the applet was built for.
constexpr std::uint32_t kStatusGeometry = 0x0A;

// How a request or a monitor command ended, and what it brought back.
struct AppletReply {
    std::int32_t serverError = 0;  // the failing server call's error; 0 when every call worked
    std::uint32_t status = 0;      // the applet's status word; 0: the applet did what it was asked
    bool stopped = false;          // a stop request ended it before its next monitor command
    bool whileRunning = false;     // the failing call was the applet run (the go, or the read that waits for it)
    std::uint32_t result = 0;      // the word read, or the request's result (see each request)

    bool Ok() const { return !stopped && serverError == 0 && status == 0; }
};

// One open port's mailbox. It keeps nothing between calls: the server, the
// port and the stop request are the session's, so one may be made per call.
class AppletMailbox {
public:
    AppletMailbox(SambaConnection& server, std::int32_t handle, const std::atomic<bool>& stopRequested)
        : m_server(server), m_handle(handle), m_stopRequested(stopRequested)
    {
    }

    // The requests. Initialise leaves its results in the mailbox; the
    // Read...() functions below fetch them where the caller needs them,
    // before a later request overwrites the words they lie in.
    AppletReply Initialise();
    AppletReply Unlock(std::uint32_t region);
    AppletReply Lock(std::uint32_t region);
    // result: the bytes the applet wrote, which may be more or fewer than length.
    AppletReply Write(std::uint32_t bufferAddress, std::uint32_t length, std::uint32_t offset);
    AppletReply Gpnvm(bool set, std::uint32_t bit);
    // Ours only (an applet file says whether it offers it); result: the CRC-32.
    AppletReply Checksum(std::uint32_t offset, std::uint32_t length);
    // Ours only too; needs no initialise. The identifier's four words are
    // left in arguments 0 to 3 (ReadUniqueIdWord).
    AppletReply UniqueId();
    AppletReply ReadUniqueIdWord(std::uint32_t n) { return ReadWord(kMailboxArg0 + 4 * n); }

    // Initialise's results, in result.
    AppletReply ReadFlashSize() { return ReadWord(kMailboxArg0); }
    AppletReply ReadBufferAddress() { return ReadWord(kMailboxArg1); }
    AppletReply ReadBufferSize() { return ReadWord(kMailboxArg2); }
    AppletReply ReadLockRegionSize();  // in the low half of argument 3

    // The monitor commands the update sends beside the requests (the ROM's
    // vector table, the applets and chunks, the read-back): they pass the same
    // stop check.
    AppletReply ReadWord(std::uint32_t address);
    AppletReply WriteWord(std::uint32_t address, std::uint32_t value);
    AppletReply WriteBlock(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
    AppletReply ReadBlock(std::uint32_t address, std::uint8_t* data, std::uint32_t length);

private:
    struct Word {
        std::uint32_t address;
        std::uint32_t value;
    };

    AppletReply Request(std::initializer_list<Word> words, bool resultInArg0 = false);
    bool WriteWord(AppletReply& reply, Word word);
    bool Run(AppletReply& reply);
    template <class Call>
    bool Send(AppletReply& reply, Call call);

    SambaConnection& m_server;
    std::int32_t m_handle;
    const std::atomic<bool>& m_stopRequested;
};
