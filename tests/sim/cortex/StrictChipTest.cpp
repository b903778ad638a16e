// What silicon refuses, the emulated chip refuses: a return to the monitor
// with its registers or stack changed, flash touched while a command runs,
// a SAM4S block programmed twice between erases, and FSR's error bits that
// last only until they are read.
#include "AppletBench.h"
#include "sim/chip/Bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace cortextest;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kKey = 0x5Au << 24;

// Thumb code at the applet address + 0x40, behind a vector table; runs it once.
bool RunCode(AppletBench& bench, const std::vector<std::uint16_t>& code)
{
    bench.WriteWord(kAppletAddress, 0x20001000);
    bench.WriteWord(kAppletAddress + 4, (kAppletAddress + 0x40) | 1);
    for (std::size_t i = 0; i < code.size(); ++i)
        bench.chip.Write(kAppletAddress + 0x40 + 2 * std::uint32_t(i), code[i], 2);
    bench.last = bench.core.Run(kAppletAddress);
    return bench.last.returned;
}

struct ReturnCase {
    const char* name;
    std::vector<std::uint16_t> code;
    const char* fault;  // the start of the reason; empty: a clean return
};

const ReturnCase kReturns[] = {
    {"ScratchRegistersAreFree", {0x2001, 0x2102, 0x2203, 0x2304, 0x4770}, ""},  // movs r0-r3; bx lr
    {"SavedAndRestored", {0xB510, 0x2407, 0xBD10}, ""},                         // push {r4,lr}; movs r4,#7; pop {r4,pc}
    {"R4Clobbered", {0x2401, 0x4770}, "returned with r4 changed"},              // movs r4, #1
    {"R11Clobbered", {0x4683, 0x4770}, "returned with r11 changed"},            // mov r11, r0
    {"StackLeftPushed", {0xB401, 0x4770}, "returned with the stack pointer at 0x20000FFC"},  // push {r0}
    {"InterruptsMaskedAndRestored", {0xB672, 0xB662, 0x4770}, ""},                   // cpsid i; cpsie i
    {"InterruptsLeftMasked", {0xB672, 0x4770}, "returned with interrupts masked"},   // cpsid i
};

class MonitorCallContract : public testing::TestWithParam<ReturnCase> {};

TEST_P(MonitorCallContract, CalleeSavedRegistersAndStackComeBack)
{
    AppletBench bench(*sim::FindChip("sam4s4"));
    const bool returned = RunCode(bench, GetParam().code);
    const std::string expected = GetParam().fault;
    EXPECT_EQ(returned, expected.empty()) << bench.last.fault;
    EXPECT_EQ(bench.last.fault.rfind(expected, 0), 0u) << bench.last.fault;
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorCallContract, testing::ValuesIn(kReturns),
                         [](const auto& p) { return std::string(p.param.name); });

// ldr r0, =FCR; ldr r1, =erase-and-write page 40; str r1, [r0]; then the
// access under test at the flash's first word; bx lr; the literals.
std::vector<std::uint16_t> CommandThen(std::uint16_t access, bool waitForReady)
{
    std::vector<std::uint16_t> code{0x4804, 0x4905, 0x6001};
    if (waitForReady)
        code.insert(code.end(), {0x6841, 0x07C9, 0xD0FC});  // ldr r1, [r0, #4]; lsls r1, #31; beq back
    else
        code.insert(code.end(), {0xBF00, 0xBF00, 0xBF00});
    code.insert(code.end(), {0x4A03, access, 0x4770, 0xBF00, 0x0A04, 0x400E, 0x2803, 0x5A00, 0x0000, 0x0040});
    return code;
}

constexpr std::uint16_t kLoadFromR2 = 0x6813;  // ldr r3, [r2]
constexpr std::uint16_t kStoreToR2 = 0x6011;   // str r1, [r2]: a page latch write

struct BusyCase {
    const char* name;
    std::uint16_t access;
    bool waitForReady;
    const char* fault;
};

const BusyCase kBusy[] = {
    {"FlashReadBeforeReady", kLoadFromR2, false, "flash read at 0x00400000 while the flash controller is busy"},
    {"LatchWriteBeforeReady", kStoreToR2, false, "page latch write at 0x00400000 while the flash controller is busy"},
    {"FlashReadAfterReady", kLoadFromR2, true, ""},
    {"LatchWriteAfterReady", kStoreToR2, true, ""},
};

class BusyController : public testing::TestWithParam<BusyCase> {};

TEST_P(BusyController, RefusesFlashAccessUntilReady)
{
    AppletBench bench(*sim::FindChip("sam3s4"));
    const std::string expected = GetParam().fault;
    EXPECT_EQ(RunCode(bench, CommandThen(GetParam().access, GetParam().waitForReady)), expected.empty())
        << bench.last.fault;
    EXPECT_EQ(bench.last.fault, expected);
    // The hand-written code takes no care of wait states or interrupts: those
    // notes are not this test's.
    const auto busy = std::ranges::count_if(bench.chip.Faults().Entries(), [](const std::string& note) {
        return note.find("while the flash controller") != std::string::npos;
    });
    EXPECT_EQ(busy, expected.empty() ? 0 : 1) << "noted for the dump too";
    if (GetParam().waitForReady) {
        EXPECT_EQ(bench.last.time, 11500us) << "the poll waited the command's 10 ms erase and 1.5 ms write";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BusyController, testing::ValuesIn(kBusy),
                         [](const auto& p) { return std::string(p.param.name); });

// A flash command started with interrupts enabled is noted: an interrupt
// during an erase of the vector table's page takes its vector from erased
// words. (Our applets, which mask them, leave no note: SiliconRulesTest.)
TEST(Interrupts, FlashCommandWithThemEnabledIsNoted)
{
    AppletBench bench(*sim::FindChip("sam3s4"));
    bench.flash.WriteRegister(sim::kEefcFmr, 6u << 8);
    ASSERT_TRUE(RunCode(bench, CommandThen(kLoadFromR2, true))) << bench.last.fault;
    const auto& notes = bench.chip.Faults().Entries();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front(), "flash command FCR 0x5A002803 started with interrupts enabled");
}

// The controller alone: a write page through the latch, as an applet does it.
struct Controller {
    explicit Controller(const char* name) : chip(*sim::FindChip(name)), flash(chip, faults)
    {
        flash.WriteRegister(sim::kEefcFmr, 6u << 8);  // the wait states programming needs
    }
    std::uint32_t Command(std::uint32_t command, std::uint32_t argument)
    {
        flash.WriteRegister(sim::kEefcFcr, kKey | argument << 8 | command);
        for (int polls = 0; polls < 4; ++polls)
            if (const std::uint32_t fsr = flash.ReadRegister(sim::kEefcFsr); fsr & sim::kFsrReady)
                return fsr;
        return 0;
    }
    // The latch holds bytes at [from, from + length) of the page and 0xFF elsewhere.
    std::uint32_t WritePage(std::uint32_t page, std::uint32_t from, std::uint32_t length, std::uint8_t value)
    {
        const std::uint32_t size = chip.Info().pageSize;
        for (std::uint32_t i = 0; i < size; i += 4) {
            std::uint32_t word = 0;
            for (std::uint32_t b = 0; b < 4; ++b)
                word |= std::uint32_t(i + b >= from && i + b < from + length ? value : 0xFF) << (8 * b);
            flash.WriteLatch(page * size + i, word);
        }
        return Command(sim::kEefcWritePage, page);
    }
    std::uint8_t Byte(std::uint32_t offset) const { return chip.Flash()[offset]; }

    sim::ControllerFaults faults;
    sim::Chip chip;
    sim::FlashController flash;
};

constexpr std::uint32_t R = sim::kFsrReady, FLERR = sim::kFsrFlashError;
constexpr std::uint32_t kPage = 40, kAt = kPage * 512;  // SAM4S, beyond the first 16 KB

TEST(Sam4sBlocks, EachProgrammedOnceBetweenErases)
{
    Controller c("sam4s4");
    EXPECT_EQ(c.WritePage(kPage, 0, 16, 0x11), R) << "block 0";
    EXPECT_EQ(c.WritePage(kPage, 16, 32, 0x22), R) << "blocks 1 and 2, with 0xFF over block 0";
    EXPECT_EQ(c.Byte(kAt), 0x11);
    EXPECT_EQ(c.Byte(kAt + 47), 0x22);
    EXPECT_TRUE(c.chip.Faults().Entries().empty());

    EXPECT_EQ(c.WritePage(kPage, 40, 16, 0x33), R | FLERR) << "blocks 2 and 3: block 2 is programmed already";
    EXPECT_EQ(c.Byte(kAt + 48), 0xFF) << "refused whole: block 3 is not programmed either";
    EXPECT_EQ(c.Byte(kAt + 40), 0x22);
    ASSERT_EQ(c.chip.Faults().Entries().size(), 1u);
    EXPECT_EQ(c.chip.Faults().Entries()[0],
              "write page 40 programs the 16-byte block at 0x00405020, which is not erased (refused)");

    EXPECT_EQ(c.Command(sim::kEefcErasePages, 32 | 2), R);
    EXPECT_EQ(c.WritePage(kPage, 40, 16, 0x33), R) << "erased again";
    EXPECT_EQ(c.Byte(kAt + 48), 0x33);
}

TEST(Sam4sBlocks, OldBytesCopiedIntoTheLatchAreAProgramming)
{
    Controller c("sam4s4");
    EXPECT_EQ(c.WritePage(kPage, 0, 8, 0x5A), R);
    EXPECT_EQ(c.WritePage(kPage, 0, 16, 0x5A), R | FLERR) << "the same bytes again still program the block";
}

TEST(FlashStatus, ErrorBitsClearWhenRead)
{
    Controller c("sam4s4");
    c.flash.WriteRegister(sim::kEefcFcr, 0xA5u << 24 | sim::kEefcWritePage);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr), R | sim::kFsrCommandError);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr), R);
    c.chip.SetLocked(5, true);
    EXPECT_EQ(c.Command(sim::kEefcWritePage, 16 * 5), R | sim::kFsrLockError);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr), R);
}

// Busy in the chip's own clock: the core's poll moves it on to the end of
// the command, the host's does not (its round trips do, in the monitor).
TEST(FlashStatus, BusyForTheCommandsTimeInTheDeviceClock)
{
    Controller c("sam3s8");
    c.flash.WriteRegister(sim::kEefcFcr, kKey | 3u << 8 | sim::kEefcEraseWritePage);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr, sim::Master::Host), 0u);
    EXPECT_EQ(c.chip.Now(), 0us);
    c.chip.AdvanceClock(11ms);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr, sim::Master::Host), 0u) << "10 ms erase + 1.5 ms write";
    c.chip.AdvanceClock(500us);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr, sim::Master::Host), R);

    c.flash.WriteRegister(sim::kEefcFcr, kKey | 4u << 8 | sim::kEefcEraseWritePage);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr, sim::Master::Core), 0u);
    EXPECT_EQ(c.chip.Now(), 23ms);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr, sim::Master::Core), R);
}

}  // namespace
