// The get commands of the flash controller, over the monitor's w and W.
#include "FlashControllerRequests.h"

namespace {

constexpr std::uint32_t kKey = 0x5Au << 24;
constexpr std::uint32_t kGetDescriptor = 0x00, kGetLockBits = 0x0A, kGetGpnvmBits = 0x0D;
constexpr std::uint32_t kReady = 1u << 0;
constexpr std::uint32_t kErrorBits = 0xEu;  // FCMDE, FLOCKE, FLERR
// Polls of FSR, each a round trip to the monitor: the get commands finish at
// once, so only a controller that hangs (or runs something of its own) uses
// them up.
constexpr int kReadyPolls = 100;
// More planes or lock regions than any of these chips has: a descriptor that
// says so is not one.
constexpr std::uint32_t kMostPlanes = 4, kMostLockRegions = 1024;

}  // namespace

// FRDY before the command (a command written while another runs is lost)
// and after it; the error bits are read once, with FRDY.
AppletReply FlashControllerRequests::Command(std::uint32_t command)
{
    AppletReply reply = AwaitReady();
    if (!reply.Ok())
        return reply;
    reply = m_mailbox.WriteWord(kEefcFcr, kKey | command);
    return reply.Ok() ? AwaitReady() : reply;
}

AppletReply FlashControllerRequests::AwaitReady()
{
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        AppletReply reply = m_mailbox.ReadWord(kEefcFsr);
        if (!reply.Ok())
            return reply;
        if ((reply.result & kReady) != 0) {
            reply.status = reply.result & kErrorBits;
            return reply;
        }
    }
    AppletReply busy;
    busy.status = kControllerBusy;
    return busy;
}

bool FlashControllerRequests::Result(AppletReply& reply, std::uint32_t* word)
{
    reply = m_mailbox.ReadWord(kEefcFrr);
    *word = reply.result;
    return reply.Ok();
}

// FL_ID, FL_SIZE, FL_PAGE_SIZE, FL_NB_PLANE and each plane's size, FL_NB_LOCK
// and each region's size.
AppletReply FlashControllerRequests::GetFlashDescriptor(FlashDescriptor* d)
{
    AppletReply reply = Command(kGetDescriptor);
    std::uint32_t planes = 0, regions = 0;
    if (!reply.Ok() || !Result(reply, &d->flashId) || !Result(reply, &d->flashBytes) ||
        !Result(reply, &d->pageBytes) || !Result(reply, &planes))
        return reply;
    if (planes > kMostPlanes)
        return reply;  // the caller finds no plane: no descriptor
    d->planeBytes.assign(planes, 0);
    for (std::uint32_t& bytes : d->planeBytes)
        if (!Result(reply, &bytes))
            return reply;
    if (!Result(reply, &regions) || regions > kMostLockRegions)
        return reply;
    d->lockRegionBytes.assign(regions, 0);
    for (std::uint32_t& bytes : d->lockRegionBytes)
        if (!Result(reply, &bytes))
            return reply;
    return reply;
}

AppletReply FlashControllerRequests::GetLockBits(std::uint32_t regions, std::vector<bool>* locked)
{
    AppletReply reply = Command(kGetLockBits);
    locked->assign(regions, false);
    std::uint32_t word = 0;
    for (std::uint32_t region = 0; region < regions && reply.Ok(); ++region)
        if (region % 32 != 0 || Result(reply, &word))
            (*locked)[region] = (word >> (region % 32) & 1) != 0;
    return reply;
}

AppletReply FlashControllerRequests::GetGpnvmBits(std::uint32_t* bits)
{
    AppletReply reply = Command(kGetGpnvmBits);
    if (reply.Ok())
        Result(reply, bits);
    return reply;
}
