// The update worker on the wire: every monitor command of a whole update in
// its order, each with the step a failure there is named after, and a stop
// requested after any of them ending the update at the next, under that name;
// the reset that may end it; and the jobs that change nothing (dry run,
// verify, read, the chip's facts), none of which sends a command that could.
#include "samba/SambaUpdater.h"
#include "samba/UpdateState.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "TranscriptServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

constexpr std::uint32_t kImageBytes = 100;  // one region, one chunk

struct Line {
    std::string call;
    std::string step;  // the failure's text when a stop lands before this call
};

using Transcript = std::vector<Line>;

void Add(Transcript& t, const std::vector<std::string>& calls, const std::string& step)
{
    for (const std::string& call : calls)
        t.push_back({call, step});
}

// An applet run after the words of its request.
void Request(Transcript& t, const std::vector<std::string>& words, const std::string& step)
{
    Add(t, words, step);
    Add(t, {"G20000800", "w20000840", "w20000844"}, step);
}

const std::string kLow = "load of applet applet-lowlevelinit-sam4s4.bin";
const std::string kFlash = "load of applet applet-flash-sam4s4.bin";
const std::string kUniqueIdStep = "read of the chip's unique identifier";

// The flash applet sent, its unique identifier read out (the applet offers
// it), and initialised.
void LoadFlashApplet(Transcript& t)
{
    Add(t, {"S20000800,200"}, kFlash);
    Request(t, {"W20000840,11"}, kUniqueIdStep);
    Add(t, {"w20000848", "w2000084C", "w20000850", "w20000854"}, kUniqueIdStep);
    Request(t, {"W20000848,0", "W20000850,0", "W20000840,0"}, kFlash);
}

// Everything before the first change: the applets, the size check, the buffer.
Transcript UpToTheFirstChange()
{
    Transcript t;
    Add(t, {"w800000"}, "read of the ROM monitor's stack pointer");
    Add(t, {"S20000800,200"}, kLow);
    Request(t, {"W20000848,0", "W20000850,0", "W20000840,0"}, kLow);
    LoadFlashApplet(t);
    Add(t, {"w20000848"}, "size check");
    return t;
}

// The whole update of a 100-byte image onto the fake SAM4S4, applets without
// the checksum (so the read-back verifies) but with the unique identifier.
Transcript WholeUpdate()
{
    Transcript t = UpToTheFirstChange();
    Add(t, {"w20000854"}, "unlock of regions");
    Request(t, {"W20000840,5", "W20000848,0"}, "unlock of region 0");
    Add(t, {"w2000084C", "w20000850"}, "write");
    Request(t, {"W20000840,6", "W20000848,0", "W2000084C,1"}, "clear of the boot-from-flash bit");
    Add(t, {"S20001000,64"}, "write at offset 0");
    Request(t, {"W20000840,2", "W20000848,20001000", "W2000084C,64", "W20000850,0"}, "write at offset 0");
    Add(t, {"w20000848"}, "write at offset 0");
    Add(t, {"R400000,64"}, "verify at offset 0");
    Add(t, {"w20000854"}, "lock of regions");
    Request(t, {"W20000840,4", "W20000848,0"}, "lock of region 0");
    Request(t, {"W20000840,6", "W20000848,1", "W2000084C,1"}, "boot-from-flash bit");
    return t;
}

std::vector<std::string> Calls(const Transcript& t, std::size_t count)
{
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < count; ++i)
        calls.push_back(t[i].call);
    return calls;
}

struct TranscriptUpdate {
    TranscriptUpdate()
    {
        server->ports = {"\\USBserial\\COM1"};
        server->openable["\\USBserial\\COM1"] = 7;
        const AppletPaths& paths = AppletPathTable[4];
        for (const char* file : {paths.lowLevelInit, paths.flash}) {
            std::filesystem::create_directories((applets.Path() / file).parent_path());
            std::string bytes(0x200, '\0');
            if (std::string_view(file) == paths.flash)
                bytes.replace(0x20, 8, std::string("VDND\x02\0\0\0", 8));  // our mark: the unique identifier
            EXPECT_TRUE(WriteFile(applets.Path() / file, bytes));
        }
        samba.SetAppletDir(applets.Path());
    }
    bool Open() { return samba.FindBootloaderPort() && samba.OpenPort() && samba.IdentifyChip() == 4; }
    // The transcript holds the update's calls alone, counted from its first
    // (stopAfter among them), not discovery's.
    bool Run(std::size_t stopAfter = TranscriptServer::kNever)
    {
        if (!Open())
            return false;
        auto image = std::make_unique<std::uint8_t[]>(kImageBytes);
        std::memset(image.get(), 0xFF, kImageBytes);
        WriteVectorTable(image.get(), kImageBytes);
        server->flash.assign(image.get(), image.get() + kImageBytes);  // what the read-back finds
        samba.SetFirmware(std::move(image), kImageBytes);
        server->calls.clear();
        server->stopAfterCall = stopAfter;
        server->onStop = [this] { samba.RequestStop(); };
        samba.RunUpdate();
        return samba.WorkerState() == Succeeded;
    }

    std::shared_ptr<TranscriptServer> server = std::make_shared<TranscriptServer>();
    FakeSambaFactory factory{server};
    CSambaUpdater samba{factory.Make()};
    TempFolder applets;
};

TEST(UpdateTranscript, EveryCommandInItsOrder)
{
    TranscriptUpdate u;
    ASSERT_TRUE(u.Run()) << u.samba.Failure().text;
    const Transcript expected = WholeUpdate();
    EXPECT_EQ(u.server->calls, Calls(expected, expected.size()));
    EXPECT_EQ(u.samba.UniqueId(), "00565244111111112222222233333333") << "the words' bytes in address order";
    EXPECT_FALSE(u.samba.ChipWasReset());
}

// Asked for, the update ends with the reset controller's word: key,
// processor and peripherals. The monitor answers it with nothing, and the
// read after it finds the port gone: the reset took.
TEST(UpdateTranscript, ResetAfterTheBootBit)
{
    TranscriptUpdate u;
    u.samba.SetResetAfterUpdate(true);
    ASSERT_TRUE(u.Run()) << u.samba.Failure().text;
    Transcript expected = WholeUpdate();
    Add(expected, {"W400E1400,A5000005", "w400E0740"}, "reset of the chip");
    EXPECT_EQ(u.server->calls, Calls(expected, expected.size()));
    EXPECT_TRUE(u.samba.ChipWasReset());
    EXPECT_EQ(u.samba.WorkerState(), std::uint32_t(Succeeded));

    // The word did not go out: the update fails there.
    TranscriptUpdate failing;
    failing.samba.SetResetAfterUpdate(true);
    failing.server->failCall = expected.size() - 2;
    EXPECT_FALSE(failing.Run());
    EXPECT_EQ(failing.samba.Failure().text, "reset of the chip");
    EXPECT_EQ(failing.samba.Failure().step, UpdateStep::Reset);
    EXPECT_FALSE(failing.samba.ChipWasReset());
}

// A monitor that still answers after the reset's word did not reset.
TEST(UpdateTranscript, AMonitorThatStillAnswersDidNotReset)
{
    TranscriptUpdate u;
    u.server->resets = false;
    u.samba.SetResetAfterUpdate(true);
    EXPECT_FALSE(u.Run());
    EXPECT_EQ(u.samba.Failure().step, UpdateStep::Reset);
    EXPECT_EQ(u.samba.Failure().text, "reset of the chip (the ROM monitor still answers: the chip did not reset)");
    EXPECT_FALSE(u.samba.ChipWasReset());
}

// The flash controller's get commands through the monitor: FRDY before and
// after the command, then FRR a word at a time.
void GetCommand(Transcript& t, const std::string& command, int results, const std::string& step)
{
    Add(t, {"w400E0A08", "W400E0A04," + command, "w400E0A08"}, step);
    for (int i = 0; i < results; ++i)
        Add(t, {"w400E0A0C"}, step);
}

bool ChangesTheChip(const std::string& call)
{
    // Applet write, lock, unlock, GPNVM; a controller command other than a
    // get; the reset controller.
    static const std::vector<std::string> changing{"W20000840,2", "W20000840,4", "W20000840,5", "W20000840,6",
                                                   "W400E1400"};
    for (const std::string& c : changing)
        if (call.rfind(c, 0) == 0 && (call.size() == c.size() || c == "W400E1400"))
            return true;
    return call.rfind("W400E0A04,", 0) == 0 && call != "W400E0A04,5A000000" && call != "W400E0A04,5A00000A" &&
           call != "W400E0A04,5A00000D";
}

struct JobCase {
    const char* name;
    SambaJob job;
    std::uint32_t readLength;
    Transcript (*expected)();
};

Transcript DryRun()
{
    Transcript t = UpToTheFirstChange();
    Add(t, {"w2000084C", "w20000850"}, "write");
    return t;
}

// The flash applet alone, then the read-back (these applets offer no checksum).
Transcript Verify()
{
    Transcript t;
    Add(t, {"w800000"}, "read of the ROM monitor's stack pointer");
    LoadFlashApplet(t);
    Add(t, {"w20000848"}, "size check");
    Add(t, {"w2000084C", "w20000850"}, "write");
    Add(t, {"R400000,64"}, "verify at offset 0");
    return t;
}

// The size from the descriptor (one plane, 32 regions), then the monitor's block read.
Transcript Read()
{
    Transcript t;
    GetCommand(t, "5A000000", 6 + 32, "read of the flash descriptor");
    Add(t, {"R400000,64"}, "read at offset 0");
    return t;
}

const JobCase kJobs[] = {
    {"DryRun", SambaJob::DryRun, 0, DryRun},
    {"Verify", SambaJob::Verify, 0, Verify},
    {"Read", SambaJob::Read, kImageBytes, Read},
};

class JobTranscript : public testing::TestWithParam<JobCase> {};

TEST_P(JobTranscript, EveryCommandAndNothingThatChangesTheChip)
{
    TranscriptUpdate u;
    u.samba.SetJob(GetParam().job, GetParam().readLength);
    ASSERT_TRUE(u.Run()) << u.samba.Failure().text;
    const Transcript expected = GetParam().expected();
    EXPECT_EQ(u.server->calls, Calls(expected, expected.size()));
    for (const std::string& call : u.server->calls)
        EXPECT_FALSE(ChangesTheChip(call)) << call;
    if (GetParam().job == SambaJob::Read) {
        const std::vector<std::uint8_t> read = u.samba.TakeFlashRead();
        EXPECT_EQ(read, u.server->flash);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobTranscript, testing::ValuesIn(kJobs), NameOf{});

// The chip's facts on the calling thread: the controller's answers through
// the monitor, then the flash applet for the identifier only (no initialise).
TEST(UpdateTranscript, ChipFactsChangeNothing)
{
    TranscriptUpdate u;
    ASSERT_TRUE(u.Open());
    u.server->calls.clear();
    ASSERT_TRUE(u.samba.ReadChipFacts()) << u.samba.Failure().text;
    Transcript expected;
    GetCommand(expected, "5A000000", 6 + 32, "read of the flash descriptor");
    GetCommand(expected, "5A00000A", 1, "read of the lock bits");
    GetCommand(expected, "5A00000D", 1, "read of the GPNVM bits");
    Add(expected, {"w800000"}, "read of the ROM monitor's stack pointer");
    Add(expected, {"S20000800,200"}, kFlash);
    Request(expected, {"W20000840,11"}, kUniqueIdStep);
    Add(expected, {"w20000848", "w2000084C", "w20000850", "w20000854"}, kUniqueIdStep);
    EXPECT_EQ(u.server->calls, Calls(expected, expected.size()));
    for (const std::string& call : u.server->calls)
        EXPECT_FALSE(ChangesTheChip(call)) << call;

    const ChipFacts& facts = u.samba.Facts();
    EXPECT_EQ(facts.uniqueId, "00565244111111112222222233333333");
    EXPECT_EQ(facts.flash.flashBytes, 256u * 1024);
    EXPECT_EQ(facts.flash.pageBytes, 512u);
    EXPECT_EQ(facts.flash.lockRegionBytes, std::vector<std::uint32_t>(32, 8 * 1024));
    EXPECT_EQ(facts.LockedRegions(), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_TRUE(facts.BootsFromFlash());
    EXPECT_FALSE(facts.SecurityBit());
}

// The go is always followed by the read that waits for the applet; every
// other call may be the last before the stop.
TEST(UpdateTranscript, StopAfterAnyCommandEndsAtTheNextUnderItsStep)
{
    const Transcript expected = WholeUpdate();
    for (std::size_t last = 0; last + 1 < expected.size(); ++last) {
        TranscriptUpdate u;
        EXPECT_FALSE(u.Run(last));
        const std::size_t next = expected[last].call == "G20000800" ? last + 2 : last + 1;
        EXPECT_EQ(u.server->calls, Calls(expected, next)) << expected[last].call;
        const UpdateFailure& failure = u.samba.Failure();
        EXPECT_EQ(failure.kind, FailureKind::Stopped) << expected[last].call;
        EXPECT_EQ(failure.text, expected[next].step) << "stop after call " << last;
        EXPECT_EQ(failure.serverError, 0);
        EXPECT_FALSE(failure.whileRunning);
        EXPECT_EQ(u.server->closes.load(), 1) << "the port handed back";
    }
}

}  // namespace
