// The SRAM the ROM monitor's stack needs: where the applet's SRAM must end for
// each initial stack pointer the boot ROM may hold, and an update on a fake
// server whose monitor keeps its stack near the top of SRAM.
#include "samba/AppletMailbox.h"
#include "samba/MonitorStack.h"
#include "samba/SambaUpdater.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr std::uint32_t KB = 1024;
constexpr std::uint32_t kSram4s4 = 64 * KB;  // SAM4S4: SRAM 0x20000000-0x20010000
// The buffer address the fake applet reports on initialise.
constexpr std::uint32_t kBuffer = 0x20001000;

struct LimitCase {
    const char* name;
    std::uint32_t romStack;
    std::uint32_t limit;  // 0: no limit
};

// The rows with a limit put it 0x400 below the stack: 0x20000810 gives 0x20000410 and 0x20010000
// gives 0x2000FC00. A stack at or below the applet address, past the SRAM end, not word-aligned,
// zero, all ones, in flash or at the SRAM start gives no limit.
const LimitCase kLimits[] = {
    {"BelowTheApplet", 0x20000400, 0},
    {"AtTheAppletAddress", 0x20000800, 0},
    {"JustAboveTheApplet", 0x20000810, 0x20000410},
    {"TopOfSram", 0x20010000, 0x2000FC00},
    {"PastTheSram", 0x20010004, 0},
    {"NotAligned", 0x2000FFFE, 0},
    {"Zero", 0, 0},
    {"AllOnes", 0xFFFFFFFF, 0},
    {"InFlash", 0x00410000, 0},
    {"SramStart", 0x20000000, 0},
};

class SramLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SramLimit, BelowTheStackWithItsMargin)
{
    EXPECT_EQ(SramLimitBelowStack(GetParam().romStack, kAppletAddress, kSram4s4), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Table, SramLimit, ::testing::ValuesIn(kLimits), NameOf());

TEST(BufferSizeBelow, ClampsToWholePagesBelowTheLimit)
{
    // The size available is limit minus buffer, rounded down to whole pages. 0x2000FC00 -
    // 0x20001000 is 59 KB, which clamps 60 KB; 0x2000FB00 leaves 58 KB + 768, rounded down to 58
    // KB + 512; 0x100 is less than one page and gives 0, as does a limit below the buffer.
    EXPECT_EQ(BufferSizeBelow(0, kBuffer, 60 * KB, 512), 60 * KB) << "no limit";
    EXPECT_EQ(BufferSizeBelow(0x2000FC00, kBuffer, 56 * KB, 512), 56 * KB) << "ends below already";
    EXPECT_EQ(BufferSizeBelow(0x2000FC00, kBuffer, 60 * KB, 512), 59 * KB);
    EXPECT_EQ(BufferSizeBelow(0x2000FB00, kBuffer, 60 * KB, 512), 58 * KB + 512) << "whole pages";
    EXPECT_EQ(BufferSizeBelow(0x20001100, kBuffer, 60 * KB, 512), 0u) << "not one page";
    EXPECT_EQ(BufferSizeBelow(0x20000C00, kBuffer, 60 * KB, 512), 0u) << "limit below the buffer";
}

// A fake ROM monitor with an applet that answers the mailbox as ours do
// (initialise: geometry and a buffer of bufferBytes at 0x20001000; write: all
// bytes) and a boot ROM whose vector table starts with romStack. Notes where
// every block write went.
class AppletServer : public FakeSambaServer {
public:
    std::uint32_t romStack = 0;
    std::uint32_t bufferBytes = 60 * KB;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // address, length

    // The read goes through as usual, but the vector table's first word, the boot ROM's initial
    // stack pointer, is replaced by romStack.
    void SbReadWord(std::int32_t h, std::int32_t* value, std::int32_t address, std::int32_t* error) override
    {
        FakeSambaServer::SbReadWord(h, value, address, error);
        if (std::uint32_t(address) == kRomVectorTable)
            *value = std::int32_t(romStack);
    }
    // Block writes are recorded rather than stored and always succeed.
    void SbWriteBlock(std::int32_t, std::int32_t address, const std::uint8_t*, std::int32_t length,
                      std::int32_t* error) override
    {
        blocks.push_back({std::uint32_t(address), std::uint32_t(length)});
        *error = 0;
    }
    // Go acts as the applet for the command in the mailbox. Initialise reports 256 KB of flash,
    // the buffer, and in Arg3 an 8 KB lock region in the low 16 bits with 32 regions above. Write
    // reports Arg1, the length, as written. Every command ends with status 0.
    void SbGo(std::int32_t, std::int32_t, std::int32_t* error) override
    {
        const std::uint32_t command = memory[kMailboxCommand];
        if (command == kAppletInit) {
            memory[kMailboxArg0] = 256 * KB;
            memory[kMailboxArg1] = kBuffer;
            memory[kMailboxArg2] = bufferBytes;
            memory[kMailboxArg3] = 8 * KB | 32 << 16;
        } else if (command == kAppletWrite) {
            memory[kMailboxArg0] = memory[kMailboxArg1];
        }
        memory[kMailboxStatus] = 0;
        *error = 0;
    }
};

// Applet files with a stack top of 0x20001000 in their first word.
void WriteApplets(const TempFolder& folder)
{
    const AppletPaths& paths = AppletPathTable[4];
    for (const char* file : {paths.lowLevelInit, paths.flash}) {
        std::string image(0x200, '\0');
        image[1] = 0x10;
        image[3] = 0x20;  // 0x20001000
        // The applet paths contain subfolders, which must exist before the file is written.
        std::filesystem::create_directories((folder.Path() / file).parent_path());
        ASSERT_TRUE(WriteFile(folder.Path() / file, image));
    }
}

struct StackUpdate {
    // The members are constructed before this body runs, in their declared order: server, then a
    // factory on it, then the updater, then the applet folder.
    explicit StackUpdate(std::uint32_t romStack)
    {
        server->romStack = romStack;
        server->ports = {"\\USBserial\\COM1"};
        server->openable["\\USBserial\\COM1"] = 7;
        WriteApplets(applets);
        samba.SetAppletDir(applets.Path());
        samba.SetVerifyAfterWrite(false);
    }
    bool Run(std::uint32_t imageBytes)
    {
        // A failing step, or a chip other than index 4, ends the run as failed before any firmware
        // is set.
        if (!samba.FindBootloaderPort() || !samba.OpenPort() || samba.IdentifyChip() != 4)
            return false;
        auto image = std::make_unique<std::uint8_t[]>(imageBytes);
        WriteVectorTable(image.get(), imageBytes);
        samba.SetFirmware(std::move(image), imageBytes);
        samba.RunUpdate();
        return samba.WorkerState() == 6;
    }
    // Only block writes to the buffer address count as chunks, which leaves out the applet loads
    // that go elsewhere.
    std::vector<std::uint32_t> ChunkLengths() const
    {
        std::vector<std::uint32_t> lengths;
        for (const auto& [address, length] : server->blocks)
            if (address == kBuffer)
                lengths.push_back(length);
        return lengths;
    }
    // The end is address plus length, exclusive, computed in 64 bits so that a block reaching the
    // top of the address space cannot wrap.
    std::uint64_t HighestByteWritten() const
    {
        std::uint64_t end = 0;
        for (const auto& [address, length] : server->blocks)
            end = std::max<std::uint64_t>(end, std::uint64_t(address) + length);
        return end;
    }

    std::shared_ptr<AppletServer> server = std::make_shared<AppletServer>();
    FakeSambaFactory factory{server};
    CSambaUpdater samba{factory.Make()};
    TempFolder applets;
};

TEST(MonitorStack, NearTheTopOfSramTheBufferEndsBelowIt)
{
    // A stack at 0x20010000 gives the limit 0x2000FC00, so the 60 KB buffer shrinks to 59 KB and
    // 150 KB goes as 59 + 59 + 32.
    StackUpdate u(0x20010000);
    ASSERT_TRUE(u.Run(150 * KB)) << u.samba.Failure().text;
    EXPECT_LE(u.HighestByteWritten(), 0x20010000u - kMonitorStackMargin);
    EXPECT_EQ(u.ChunkLengths(), (std::vector<std::uint32_t>{59 * KB, 59 * KB, 32 * KB}));
}

TEST(MonitorStack, AtOrBelowTheAppletAddressNothingChanges)
{
    // None of these stacks sets a limit, so the applet's full 60 KB buffer is used: 60 + 60 + 30
    // makes 150 KB.
    for (const std::uint32_t romStack : {0x20000800u, 0x20000400u, 0u, 0x20010004u}) {
        StackUpdate u(romStack);
        ASSERT_TRUE(u.Run(150 * KB)) << romStack << ": " << u.samba.Failure().text;
        EXPECT_EQ(u.ChunkLengths(), (std::vector<std::uint32_t>{60 * KB, 60 * KB, 30 * KB})) << romStack;
    }
}

// A stack that the applet itself would reach: nothing is loaded at all.
TEST(MonitorStack, InsideTheAppletsOwnSramNothingIsLoaded)
{
    // Below a stack at 0x20001200 the limit would fall under the applet's own stack top of
    // 0x20001000, so the first applet is refused and no block is sent.
    StackUpdate u(0x20001200);
    EXPECT_FALSE(u.Run(10 * KB));
    EXPECT_TRUE(u.server->blocks.empty());
    EXPECT_EQ(u.samba.Failure().text,
              "load of applet applet-lowlevelinit-sam4s4.bin (the ROM monitor's stack at 0x20001200 leaves no room "
              "for it)");
}

}  // namespace
