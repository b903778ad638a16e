// The flash applet's behaviour, carried out on the chip model.
#include "AppletRunner.h"

#include "AppletImage.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

// The six mailbox words of a run, read and written through the bus.
struct AppletRunner::Mailbox {
    Chip& chip;
    std::uint32_t base;

    std::uint32_t Command() const { return chip.Read(base, 4); }
    std::uint32_t Arg(int n) const { return chip.Read(base + 8 + 4 * std::uint32_t(n), 4); }
    void SetArg(int n, std::uint32_t value) { chip.Write(base + 8 + 4 * std::uint32_t(n), value, 4); }
    void SetStatus(std::uint32_t status) { chip.Write(base + 4, status, 4); }
};

Micros AppletRunner::Go(std::uint32_t address)
{
    m_fault.clear();
    const std::optional<AppletIdentity> applet = RecogniseApplet(m_chip, address);
    if (!applet) {
        if (m_core == nullptr)
            return Micros(0);
        try {
            const CortexRun run = m_core->Run(address);
            m_fault = run.fault;
            return run.time + run.coreTime;
        } catch (const std::runtime_error& error) {
            m_fault = error.what();  // no engine: the code cannot run, the chip hangs
            return Micros(0);
        }
    }
    Mailbox box{m_chip, address + kMailboxOffset};
    if (applet->chipName != m_chip.Info().name) {
        box.SetStatus(kStatusDeviceUnknown);
        return Micros(0);
    }
    if (const AppletFailure* failure = InjectedFailure(box)) {
        box.SetStatus(failure->status);
        return Micros(0);
    }
    if (applet->kind == AppletKind::LowLevelInit) {
        box.SetStatus(box.Command() == kCommandInit ? DisableWatchdog() : kStatusFail);
        return Micros(0);
    }
    return RunFlashCommand(box);
}

// As our low-level init does: WDT_MR takes its one write, and the read-back
// says whether the watchdog is off.
std::uint32_t AppletRunner::DisableWatchdog()
{
    if (m_core == nullptr)
        return kStatusSuccess;
    if (!m_core->WatchdogMode())
        m_core->PresetWatchdogMode(kWatchdogDisable);
    return (*m_core->WatchdogMode() & kWatchdogDisable) ? kStatusSuccess : kStatusWatchdogRunning;
}

const AppletFailure* AppletRunner::InjectedFailure(const Mailbox& box) const
{
    for (const AppletFailure& failure : m_faults.failures)
        if (failure.command == box.Command() && (!failure.arg0 || *failure.arg0 == box.Arg(0)))
            return &failure;
    return nullptr;
}

Micros AppletRunner::RunFlashCommand(Mailbox& box)
{
    switch (box.Command()) {
    case kCommandInit:
        Init(box);
        return Micros(0);
    case kCommandWrite:
        return WriteFlash(box);
    case kCommandLock:
        SetLock(box, true, kStatusProtectFail);
        return Micros(0);
    case kCommandUnlock:
        SetLock(box, false, kStatusUnprotectFail);
        return Micros(0);
    case kCommandGpnvm:
        SetGpnvm(box);
        return Micros(0);
    case kCommandChecksum:
        return Checksum(box);
    case kCommandUniqueId:
        UniqueId(box);
        return Micros(0);
    default:
        box.SetStatus(kStatusFail);
        return Micros(0);
    }
}

void AppletRunner::Init(Mailbox& box)
{
    const ChipInfo& info = m_chip.Info();
    const std::uint32_t regionSize = m_faults.zeroRegionSize ? 0 : info.lockRegionSize;
    box.SetArg(0, info.flashSize);
    box.SetArg(1, kAppletBufferAddress);
    box.SetArg(2, m_faults.zeroBufferSize ? 0 : BufferSize());
    box.SetArg(3, (regionSize & 0xFFFF) | info.lockRegionCount << 16);
    box.SetStatus(kStatusSuccess);
}

std::uint32_t AppletRunner::BufferSize() const
{
    const std::uint32_t size = AppletBufferSize(m_chip.Info());
    const std::uint32_t sector = m_faults.sectorFill.value_or(0);
    return sector == 0 || sector > size ? size : size - size % sector;
}

// How many bytes a write of length bytes at offset stores: cut short by the
// write limit, or carried on to the sector's end, within flash and SRAM.
std::uint32_t AppletRunner::WriteCount(std::uint32_t buffer, std::uint32_t offset, std::uint32_t length) const
{
    std::uint32_t count = std::min(length, m_faults.writeLimit.value_or(length));
    const std::uint32_t sector = m_faults.sectorFill.value_or(0);
    if (sector == 0)
        return count;
    const std::uint64_t end = (std::uint64_t(offset) + count + sector - 1) / sector * sector;
    const std::uint64_t flashRoom = m_chip.Info().flashSize - offset;
    const std::uint64_t sramRoom = std::uint64_t(kSramBase) + m_chip.Info().sramSize - buffer;
    return std::uint32_t(std::min({end - offset, flashRoom, sramRoom}));
}

// Argument 0 is the buffer address, 1 the length, 2 the offset in flash; on
// return argument 0 holds the number of bytes written.
Micros AppletRunner::WriteFlash(Mailbox& box)
{
    const std::uint32_t buffer = box.Arg(0), length = box.Arg(1), offset = box.Arg(2);
    const std::uint32_t flashSize = m_chip.Info().flashSize;
    if (!m_chip.InSram(buffer, length)) {
        box.SetStatus(kStatusAlignError);
        return Micros(0);
    }
    if (offset > flashSize || length > flashSize - offset) {
        box.SetStatus(kStatusWriteFail);
        return Micros(0);
    }
    const std::uint32_t count = WriteCount(buffer, offset, length);
    if (m_chip.RangeLocked(offset, std::max(length, count))) {
        box.SetStatus(kStatusProtectFail);
        return Micros(0);
    }
    std::vector<std::uint8_t> data(count);
    for (std::uint32_t i = 0; i < count; ++i)
        data[i] = m_chip.ReadByte(buffer + i);
    if (const auto flip = m_faults.flipBitAt; flip && *flip >= offset && *flip - offset < count)
        data[*flip - offset] ^= 0x01;
    m_chip.Program(offset, data);
    box.SetArg(0, count);
    box.SetStatus(kStatusSuccess);
    return ProgramTime(m_chip.Info(), offset, count);
}

void AppletRunner::SetLock(Mailbox& box, bool locked, std::uint32_t failStatus)
{
    const std::uint32_t region = box.Arg(0);
    if (region >= m_chip.Info().lockRegionCount) {
        box.SetStatus(failStatus);
        return;
    }
    m_chip.SetLocked(region, locked);
    box.SetStatus(kStatusSuccess);
}

// Argument 0: 1 sets the bit, 0 clears it; argument 1: the bit number.
void AppletRunner::SetGpnvm(Mailbox& box)
{
    const std::uint32_t action = box.Arg(0), bit = box.Arg(1);
    if (action > 1 || bit >= m_chip.Info().gpnvmBits) {
        box.SetStatus(kStatusFail);
        return;
    }
    m_chip.SetGpnvm(bit, action == 1);
    box.SetStatus(kStatusSuccess);
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    crc = ~crc;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Argument 0 the flash offset, 1 the length; argument 0 comes back as the
// CRC-32 of those flash bytes. Charged at the core's clock, as our applet's
// loop would take.
Micros AppletRunner::Checksum(Mailbox& box)
{
    const std::uint32_t offset = box.Arg(0), length = box.Arg(1), flashSize = m_chip.Info().flashSize;
    if (offset > flashSize || length > flashSize - offset) {
        box.SetStatus(kStatusFail);
        return Micros(0);
    }
    box.SetArg(0, Crc32(m_chip.Flash().subspan(offset, length)));
    box.SetStatus(kStatusSuccess);
    return CoreTime(length * kChecksumCyclesPerByte);
}

// Arguments 0 to 3: the identifier's four words as the flash's start shows
// them while the controller reads it out.
void AppletRunner::UniqueId(Mailbox& box)
{
    const UniqueIdBytes& id = m_chip.UniqueId();
    for (int word = 0; word < 4; ++word) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | id[std::size_t(4 * word + i)];
        box.SetArg(word, value);
    }
    box.SetStatus(kStatusSuccess);
}

}  // namespace sim
