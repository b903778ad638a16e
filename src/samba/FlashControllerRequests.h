// The chip's flash controller (EEFC at 0x400E0A00) driven by the host itself,
// through the monitor's own word reads and writes: a command is started by
// writing FCR, FSR is polled for FRDY, the results are read from FRR a word at
// a time. Only the commands that change nothing and leave the flash readable
// are sent this way (the get commands); the monitor's code runs from ROM, so
// they need no applet. One function per controller command.
#pragma once

#include "AppletMailbox.h"
#include "ChipFacts.h"

#include <cstdint>
#include <vector>

constexpr std::uint32_t kEefcFcr = 0x400E0A04, kEefcFsr = 0x400E0A08, kEefcFrr = 0x400E0A0C;

// The reset controller: a write of RSTC_CR with its key and PROCRST|PERRST
// resets the processor and the peripherals.
constexpr std::uint32_t kResetControl = 0x400E1400;
constexpr std::uint32_t kResetProcessorAndPeripherals = 0xA5000000u | 1u << 0 | 1u << 2;

// A request the controller itself refused or never finished: status holds
// its FSR error bits, or kControllerBusy when FRDY never came.
constexpr std::uint32_t kControllerBusy = 0x80000000u;

class FlashControllerRequests {
public:
    explicit FlashControllerRequests(AppletMailbox& mailbox) : m_mailbox(mailbox) {}

    AppletReply GetFlashDescriptor(FlashDescriptor* descriptor);
    // regions: how many lock bits to read (32 a word).
    AppletReply GetLockBits(std::uint32_t regions, std::vector<bool>* locked);
    AppletReply GetGpnvmBits(std::uint32_t* bits);

private:
    AppletReply Command(std::uint32_t command);
    AppletReply AwaitReady();
    bool Result(AppletReply& reply, std::uint32_t* word);

    AppletMailbox& m_mailbox;
};
