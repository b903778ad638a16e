// The update worker on the wire: every monitor command of a whole update in
// its order, each with the step a failure there is named after, and a stop
// requested after any of them ending the update at the next, under that name.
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

// The whole update of a 100-byte image onto the fake SAM4S4, applets without
// our mark (so the read-back verifies).
Transcript WholeUpdate()
{
    Transcript t;
    const std::string low = "load of applet applet-lowlevelinit-sam4s4.bin";
    const std::string flash = "load of applet applet-flash-sam4s4.bin";
    Add(t, {"w800000"}, "read of the ROM monitor's stack pointer");
    Add(t, {"S20000800,200"}, low);
    Request(t, {"W20000848,0", "W20000850,0", "W20000840,0"}, low);
    Add(t, {"S20000800,200"}, flash);
    Request(t, {"W20000848,0", "W20000850,0", "W20000840,0"}, flash);
    Add(t, {"w20000848"}, "size check");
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
            EXPECT_TRUE(WriteFile(applets.Path() / file, std::string(0x200, '\0')));
        }
        samba.SetAppletDir(applets.Path());
    }
    // The transcript holds the update's calls alone, counted from its first
    // (stopAfter among them), not discovery's.
    bool Run(std::size_t stopAfter = TranscriptServer::kNever)
    {
        if (!samba.FindBootloaderPort() || !samba.OpenPort() || samba.IdentifyChip() != 4)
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
