// The flash controller model on its own: what each command does to the
// chip's flash, lock and GPNVM bits, and the errors it reports.
#include "sim/cortex/FlashController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The key sits in the top byte of every FCR write; the BadKey row swaps in 0xA5 to show that a
// wrong key gives a command error.
constexpr std::uint32_t kKey = 0x5Au << 24;

// Members are built in declaration order, so faults and chip exist before flash is constructed
// from them.
struct Controller {
    // With the 6 wait states programming needs, unless a test says otherwise.
    explicit Controller(const char* name, const sim::ControllerFaults& f = {}, std::uint32_t waitStates = 6)
        : faults(f), chip(*sim::FindChip(name)), flash(chip, faults)
    {
        // FMR's wait-state field starts at bit 8, so the default of 6 writes 0x600.
        flash.WriteRegister(sim::kEefcFmr, waitStates << 8);
    }
    // Issues a command and waits for FRDY as an applet does; the FSR bits.
    std::uint32_t Run(std::uint32_t command, std::uint32_t argument = 0, std::uint32_t key = kKey)
    {
        // FCR packs key, argument and command into one word: a write of page 40 carries 40 << 8 =
        // 0x2800 between key and command.
        flash.WriteRegister(sim::kEefcFcr, key | argument << 8 | command);
        // Ten FSR reads are enough for any command the model finishes; the first read with the
        // ready bit set is returned whole, error bits included.
        for (int polls = 0; polls < 10; ++polls)
            if (const std::uint32_t fsr = flash.ReadRegister(sim::kEefcFsr); fsr & sim::kFsrReady)
                return fsr;
        // A 0 here means FRDY never came back, which the Faults test expects from the command the
        // fault leaves hanging.
        return 0;
    }
    void FillLatch(std::uint32_t page, std::uint8_t value)
    {
        const std::uint32_t size = chip.Info().pageSize;
        // Multiplying by 0x01010101 repeats the byte in all four lanes (0xF0 becomes 0xF0F0F0F0),
        // and the address is absolute: page 40 of 256-byte pages starts at 10240.
        for (std::uint32_t i = 0; i < size; i += 4)
            flash.WriteLatch(page * size + i, value * 0x01010101u);
    }
    std::vector<std::uint8_t> Page(std::uint32_t page) const
    {
        const std::uint32_t size = chip.Info().pageSize;
        // Copied out, so a result can be compared after later commands change the flash.
        const auto bytes = chip.Flash().subspan(page * size, size);
        return {bytes.begin(), bytes.end()};
    }
    std::vector<std::uint32_t> Results(std::size_t n)
    {
        std::vector<std::uint32_t> words;
        // Each FRR read yields the next result word of the last command, so n reads give its first
        // n words.
        for (std::size_t i = 0; i < n; ++i)
            words.push_back(flash.ReadRegister(sim::kEefcFrr));
        return words;
    }

    sim::ControllerFaults faults;
    sim::Chip chip;
    sim::FlashController flash;
};

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t value)
{
    return std::vector<std::uint8_t>(n, value);
}

TEST(FlashController, WritePageOnlyClearsBitsAndEraseSetsThem)
{
    Controller sam3s("sam3s4");
    sam3s.FillLatch(40, 0xF0);
    EXPECT_EQ(sam3s.Run(sim::kEefcWritePage, 40), sim::kFsrReady);
    EXPECT_EQ(sam3s.Page(40), Filled(256, 0xF0));
    sam3s.FillLatch(40, 0x3C);
    EXPECT_EQ(sam3s.Run(sim::kEefcWritePage, 40), sim::kFsrReady);
    // 0xF0 AND 0x3C is 0x30: a write without erase can only clear bits.
    EXPECT_EQ(sam3s.Page(40), Filled(256, 0x30)) << "bits only go from 1 to 0";

    Controller c("sam4s4");
    c.FillLatch(40, 0xF0);
    EXPECT_EQ(c.Run(sim::kEefcWritePage, 40), sim::kFsrReady);
    EXPECT_EQ(c.Page(40), Filled(512, 0xF0));
    // The low bits 2 ask for 16 pages and the rest names the first, so pages 32 to 47 are erased,
    // page 40 among them.
    EXPECT_EQ(c.Run(sim::kEefcErasePages, 32 | 2), sim::kFsrReady) << "16 pages from page 32";
    EXPECT_EQ(c.Page(40), Filled(512, 0xFF));
    c.FillLatch(3, 0x3C);
    EXPECT_EQ(c.Run(sim::kEefcEraseWritePage, 3), sim::kFsrReady);
    // The latch is not refilled, and reading as 0xFF it ANDs into 0x3C without change.
    EXPECT_EQ(c.Run(sim::kEefcWritePage, 3), sim::kFsrReady) << "the latch reads as erased after a write";
    EXPECT_EQ(c.Page(3), Filled(512, 0x3C));
}

struct ErrorCase {
    const char* name;
    const char* chip;
    std::uint32_t command, argument, key;
    std::uint32_t fsr;
};

constexpr std::uint32_t R = sim::kFsrReady, E = sim::kFsrCommandError, L = sim::kFsrLockError;
// Rows whose fsr is R alone must succeed; a SAM4S erase-and-write stops at page 32, the 16 KB
// mark, and sam3s2's 512 pages make page 512 the first past the end.
const ErrorCase kErrors[] = {
    {"BadKey", "sam4s4", sim::kEefcWritePage, 0, 0xA5u << 24, R | E},
    {"UnknownCommand", "sam4s4", 0x06, 0, kKey, R | E},
    {"PagePastTheEnd", "sam3s2", sim::kEefcEraseWritePage, 512, kKey, R | E},
    {"Sam4sEraseWriteBeyond16K", "sam4s4", sim::kEefcEraseWritePage, 32, kKey, R | E},
    {"Sam4sEraseWriteBelow16K", "sam4s4", sim::kEefcEraseWritePage, 31, kKey, R},
    {"Sam3sEraseWriteAnywhere", "sam3s4", sim::kEefcEraseWritePage, 1023, kKey, R},
    {"Sam3sHasNoErasePages", "sam3s4", sim::kEefcErasePages, 16 | 2, kKey, R | E},
    {"ErasePagesMisaligned", "sam4s4", sim::kEefcErasePages, 8 | 2, kKey, R | E},
    {"WriteIntoLockedRegion", "sam4s4", sim::kEefcWritePage, 16 * 5, kKey, R | L},
    {"EraseLockedPages", "sam4s4", sim::kEefcErasePages, 16 * 5 | 2, kKey, R | L},
    {"EraseAllWithALockedRegion", "sam4s4", sim::kEefcEraseAll, 0, kKey, R | L},
    {"GpnvmBitTwo", "sam4s4", sim::kEefcSetGpnvm, 2, kKey, R | E},
    {"LockPastTheEnd", "sam4s4", sim::kEefcSetLock, 512, kKey, R | E},
};

class ControllerErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ControllerErrors, ReportAndChangeNothing)
{
    const ErrorCase& e = GetParam();
    Controller c(e.chip);
    // Region 5 is locked for every row so the lock-error rows have something to hit; with 16 pages
    // per region, page 16 * 5 is its first page.
    c.chip.SetLocked(5, true);
    const std::vector<std::uint8_t> before(c.chip.Flash().begin(), c.chip.Flash().end());
    // A latch of zeros makes any successful write change the flash visibly.
    c.FillLatch(0, 0x00);
    EXPECT_EQ(c.Run(e.command, e.argument, e.key), e.fsr);
    // Only refused commands must leave the flash as it was; the succeeding rows may program or
    // erase.
    if (e.fsr != R) {
        EXPECT_TRUE(std::ranges::equal(c.chip.Flash(), before));
    }
    // No row, not even the out-of-range bit 2, may set a GPNVM bit.
    EXPECT_EQ(c.chip.GpnvmBits(), std::vector<bool>(2, false));
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerErrors, testing::ValuesIn(kErrors),
                         [](const auto& p) { return std::string(p.param.name); });

// Programming or erasing with fewer than 6 wait states: the controller still
// reports success, as silicon does, but the model notes it and leaves one
// bit wrong in what the command changed.
struct WaitStateCase {
    const char* name;
    std::uint32_t waitStates;
    std::uint32_t command, argument;
    std::uint8_t expected;  // the changed range's first byte, when right
    bool wrong;
};

const WaitStateCase kWaitStates[] = {
    {"WriteWithNone", 0, sim::kEefcEraseWritePage, 3, 0x00, true},
    {"WriteWithFive", 5, sim::kEefcEraseWritePage, 3, 0x00, true},
    {"WriteWithSix", 6, sim::kEefcEraseWritePage, 3, 0x00, false},
    {"WriteWithFifteen", 15, sim::kEefcEraseWritePage, 3, 0x00, false},
    {"EraseWithFive", 5, sim::kEefcErasePages, 32 | 2, 0xFF, true},
    {"EraseWithSix", 6, sim::kEefcErasePages, 32 | 2, 0xFF, false},
};

class WaitStates : public testing::TestWithParam<WaitStateCase> {};

TEST_P(WaitStates, FewerThanSixLeaveAWrongBit)
{
    const WaitStateCase& w = GetParam();
    Controller c("sam4s4", {}, w.waitStates);
    c.FillLatch(3, 0x00);
    EXPECT_EQ(c.Run(w.command, w.argument), R);
    // An erase-pages argument carries the count in its low two bits: 32 | 2 is 34, and masking
    // gives page 32.
    const std::uint32_t page = w.command == sim::kEefcErasePages ? w.argument & ~3u : w.argument;
    // A wrong command flips the lowest bit of the first byte: an erase with five wait states reads
    // 0xFE instead of 0xFF.
    EXPECT_EQ(c.Page(page)[0], std::uint8_t(w.expected ^ (w.wrong ? 1 : 0)));
    // Exactly one fault-log note naming FMR.FWS is expected for each wrong command, none
    // otherwise.
    const auto notes = std::ranges::count_if(c.chip.Faults().Entries(), [](const std::string& note) {
        return note.find("FMR.FWS") != std::string::npos;
    });
    EXPECT_EQ(notes, w.wrong ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WaitStates, testing::ValuesIn(kWaitStates),
                         [](const auto& p) { return std::string(p.param.name); });

// Code that fills only part of the latch programs what it powered up with
// into the rest; after a write it reads as erased.
TEST(FlashController, LatchHoldsNoiseUntilTheFirstWrite)
{
    Controller c("sam3s4");
    // Skips the one word the test wrote and returns the page's other 252 bytes.
    const auto rest = [&c](std::uint32_t page) {
        const std::vector<std::uint8_t> bytes = c.Page(page);
        return std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end());
    };
    // Stored little-endian, so the page's byte 0 becomes 0x44.
    c.flash.WriteLatch(40 * 256, 0x11223344);
    EXPECT_EQ(c.Run(sim::kEefcEraseWritePage, 40), R);
    EXPECT_EQ(c.Page(40)[0], 0x44);
    EXPECT_NE(rest(40), Filled(252, 0xFF)) << "noise from power-on";
    c.flash.WriteLatch(41 * 256, 0x11223344);
    EXPECT_EQ(c.Run(sim::kEefcEraseWritePage, 41), R);
    // After the first write the unwritten latch words read as erased, so page 41 ends in 0xFF.
    EXPECT_EQ(rest(41), Filled(252, 0xFF));
}

TEST(FlashController, DescriptorLockBitsAndGpnvmBits)
{
    Controller c("sam4s8");
    EXPECT_EQ(c.Run(sim::kEefcGetDescriptor), R);
    const std::vector<std::uint32_t> head = c.Results(7);
    // The descriptor's head for this chip: 512 KB of 512-byte pages in one plane, then 64 lock
    // regions of 8192 bytes, 16 pages each.
    EXPECT_EQ(head, (std::vector<std::uint32_t>{0x28AC0AE0, 512 * 1024, 512, 1, 512 * 1024, 64, 8192}));
    // Lock commands take a page and lock its whole region: page 528 is in region 33, page 23 in
    // region 1.
    EXPECT_EQ(c.Run(sim::kEefcSetLock, 16 * 33), R) << "a page of region 33";
    EXPECT_EQ(c.Run(sim::kEefcSetLock, 16 * 1 + 7), R);
    EXPECT_EQ(c.Run(sim::kEefcGetLocks), R);
    // Regions 1 and 33 each set bit 1, one in the first word and one in the second, since 64
    // regions need two words.
    EXPECT_EQ(c.Results(3), (std::vector<std::uint32_t>{0x2, 0x2, 0})) << "a word per 32 regions, then 0";
    EXPECT_EQ(c.Run(sim::kEefcClearLock, 16 * 33), R);
    EXPECT_FALSE(c.chip.Locked(33));
    EXPECT_EQ(c.Run(sim::kEefcSetGpnvm, 1), R);
    EXPECT_EQ(c.Run(sim::kEefcGetGpnvm), R);
    // GPNVM bit 1 set shows as 0x2.
    EXPECT_EQ(c.Results(1), std::vector<std::uint32_t>{0x2});
}

TEST(FlashController, FrdyDropsWhileACommandRunsAndLateCommandsAreLost)
{
    Controller c("sam3s4");
    c.flash.WriteRegister(sim::kEefcFcr, kKey | 1u << 8 | sim::kEefcSetLock);
    c.flash.WriteRegister(sim::kEefcFcr, kKey | 2u << 8 | sim::kEefcSetGpnvm);  // did not wait
    // The first read sees the first command still running; the second finds it done.
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr) & R, 0u);
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr), R);
    // The lost command is counted, and its effect, GPNVM bit 1, never happens, while the first one
    // locked region 0, which holds page 1.
    EXPECT_EQ(c.flash.CommandsWhileBusy(), 1u);
    EXPECT_FALSE(c.chip.Gpnvm(1));
    EXPECT_TRUE(c.chip.Locked(0));
}

TEST(FlashController, Faults)
{
    sim::ControllerFaults faults;
    faults.stuckPage = 7;
    faults.stuckLockRegion = 2;
    // Commands are counted from the first FCR write; the FMR write in the constructor is not one.
    faults.busyFrom = 4;
    Controller c("sam4s2", faults);
    c.FillLatch(7, 0x00);
    // The stuck page is erased but not programmed, so it stays 0xFF, and SAM4S flags it with
    // FLERR.
    EXPECT_EQ(c.Run(sim::kEefcEraseWritePage, 7), R | sim::kFsrFlashError) << "SAM4S says so";
    EXPECT_EQ(c.Page(7), Filled(512, 0xFF));
    EXPECT_EQ(c.Run(sim::kEefcSetLock, 2 * 16), R);
    EXPECT_EQ(c.Run(sim::kEefcClearLock, 2 * 16), R) << "reports success";
    EXPECT_TRUE(c.chip.Locked(2)) << "but the bit stays set";
    // GetLocks is the fourth command, so it never finishes and FSR stays 0 after Run's ten polls.
    EXPECT_EQ(c.Run(sim::kEefcGetLocks), 0u) << "the fourth command never ends";
    EXPECT_EQ(c.flash.ReadRegister(sim::kEefcFsr), 0u);

    Controller sam3s("sam3s2", faults);
    sam3s.FillLatch(7, 0x00);
    // Same stuck page on SAM3S: the page still stays 0xFF, but only the ready bit is reported.
    EXPECT_EQ(sam3s.Run(sim::kEefcEraseWritePage, 7), R) << "SAM3S has no FLERR";
    EXPECT_EQ(sam3s.Page(7), Filled(256, 0xFF));
}

}  // namespace
