// The station's decisions in process: the run's exit code, the route an image
// goes to, the serial in a device path, the lines and table, the JSON record,
// and whole lines in a log that several writers share.
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Station.h"
#include "cli/StationView.h"
#include "TestFiles.h"
#include "cli/UpdateLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

namespace {

// Each row pairs the exit codes of several printers with the one StationExitCode must return. The
// rows fix these pairwise orders: in use beats device error, no permission beats in use, bad image
// beats device error and can't create, interrupted beats device error and software, and terminated
// beats interrupted. An empty list gives ok, and a code outside the ranking loses to a ranked one
// but is still returned when it is the only failure.
TEST(Station, ExitCodeIsTheMostSevereFailure)
{
    const struct {
        std::vector<int> codes;
        int expected;
    } cases[] = {
        {{}, kExitOk},
        {{0, 0, 0}, kExitOk},
        {{0, kExitDeviceError, 0}, kExitDeviceError},
        {{kExitDeviceError, kExitInUse}, kExitInUse},
        {{kExitInUse, kExitNoPermission, kExitDeviceError}, kExitNoPermission},
        {{kExitDeviceError, kExitBadImage}, kExitBadImage},
        {{kExitBadImage, kExitCantCreate}, kExitBadImage},
        {{kExitDeviceError, kExitInterrupted, kExitSoftware}, kExitInterrupted},
        {{kExitInterrupted, kExitTerminated}, kExitTerminated},
        {{kExitUsage, kExitDeviceError}, kExitDeviceError},  // an unlisted code ranks last
        {{kExitUsage}, kExitUsage},
    };
    // PrintToString prints the whole input vector, so a failing row shows which list it came from.
    for (const auto& c : cases)
        EXPECT_EQ(StationExitCode(c.codes), c.expected) << ::testing::PrintToString(c.codes);
}

// The extension is compared without regard to case (a.HEX goes to Usb). A .bin goes to Samba even
// when it starts with ':'. An unknown extension (a.img) with a leading ':' goes to Usb. A route
// set in the options wins over both.
TEST(Station, RouteFollowsTheImage)
{
    const struct {
        const char* path;
        const char* firstByte;
        // An empty optional leaves the choice to StationRoute; a set value is the user's explicit
        // route.
        std::optional<Route> route;  // none: auto
        Route expected;
    } cases[] = {
        {"a.bin", "\x01", {}, Route::Samba}, {"a.HEX", "\x01", {}, Route::Usb}, {"a.hex", ":", {}, Route::Usb},
        {"a.img", ":", {}, Route::Usb},      {"a.bin", ":", {}, Route::Samba},  {"a.hex", ":", Route::Samba, Route::Samba},
    };
    for (const auto& c : cases) {
        Image image;
        image.path = c.path;
        // One byte is enough, because only the first byte of the image is checked.
        image.data = std::make_unique<std::uint8_t[]>(1);
        image.data[0] = std::uint8_t(c.firstByte[0]);
        FlashOptions options;
        options.file = c.path;
        options.route = c.route;
        // The length comes from the open file; a route that reads data needs one byte.
        TempFolder dir;
        const std::string file = dir.File("one");
        // If the write fails, the Open below could not succeed, so ASSERT ends the case instead of
        // testing a closed file.
        ASSERT_TRUE(WriteFile(file, "x"));
        ASSERT_EQ(image.file.Open(file), 0);
        // The message names the path and the route ("auto" when none is set), so a failing row can
        // be found.
        EXPECT_EQ(StationRoute(options, image), c.expected) << c.path << " " << (c.route ? RouteName(*c.route) : "auto");
    }
}

// Only the segment between the fixed head and tail is examined. A real serial comes back as it is.
// The segments "1-2.3" and "usb1", and a string without the device-path shape, all give an empty
// string.
TEST(Station, SerialOnlyWhenThePathHoldsOne)
{
    const std::string head = "\\\\?\\usb#vid_03eb&pid_5730#", tail = "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    EXPECT_EQ(UsbSerialOfPath(head + "VRD5730-0001" + tail), "VRD5730-0001");
    EXPECT_EQ(UsbSerialOfPath(head + "1-2.3" + tail), "");
    EXPECT_EQ(UsbSerialOfPath(head + "usb1" + tail), "");
    EXPECT_EQ(UsbSerialOfPath("not a path"), "");
}

// The record is built to stress the JSON writer: imagePath holds a backslash and quotes, reason
// ends in a control byte and 0xFF (never valid UTF-8), and seconds has more digits than the log
// keeps.
UpdateRecord Failed()
{
    UpdateRecord r;
    r.utcTime = "2026-01-02T03:04:05Z";
    r.route = Route::Samba;
    r.name = r.path = "/dev/ttyACM1";
    r.chipName = "AT91SAM4S4C";
    r.chipId = 0x28AB09E0;
    r.imagePath = "/srv/fw \\ \"new\".bin";
    r.imageBytes = 200000;
    r.imageSha256 = std::string(64, 'a');
    r.bytesWritten = 4096;
    r.seconds = 1.23456;
    r.exitCode = kExitDeviceError;
    r.step = "write at offset 4096 failed";
    r.reason = std::string("applet status 4 \x01\xff");
    return r;
}

TEST(UpdateLog, RecordIsOneLineOfJsonWithEveryField)
{
    const std::string line = RecordJson(Failed());
    // A newline would split one record across two lines of the .jsonl log.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(line);
    EXPECT_EQ(json["port"], "/dev/ttyACM1");
    // usbSerial is never set in Failed(), so the field is written as null rather than as an empty
    // string.
    EXPECT_TRUE(json["usb_serial"].is_null());
    // The chip id is written as a string: "0x" followed by eight upper-case hex digits.
    EXPECT_EQ(json["chip_id"], "0x28AB09E0");
    EXPECT_EQ(json["image"], "/srv/fw \\ \"new\".bin");
    EXPECT_EQ(json["bytes_written"], 4096);
    EXPECT_EQ(json["verified"], false);
    EXPECT_EQ(json["result"], "failed");
    EXPECT_EQ(json["exit_code"], kExitDeviceError);
    EXPECT_EQ(json["failed_step"], "write at offset 4096 failed");
    // The value is cut, not rounded: 1.23456 becomes 1.234, where rounding would give 1.235.
    EXPECT_EQ(json["seconds"], 1.234);

    // Only the exit code changes to 0, and step stays set. The result still becomes "ok" and
    // failed_step null, so exitCode alone decides both fields.
    UpdateRecord ok = Failed();
    ok.exitCode = 0;
    ok.route = Route::Usb;
    // Space, '#', '/', quotes and multibyte UTF-8 must all survive escaping and parsing unchanged.
    ok.usbSerial = "AB CD#1/x \"\xE4\xB8\xAD\"";
    ok.device = "/dev/bus/usb/001/005";
    ok.usbPath = "1-1.3";
    const nlohmann::json okJson = nlohmann::json::parse(RecordJson(ok));
    EXPECT_EQ(okJson["result"], "ok");
    EXPECT_TRUE(okJson["failed_step"].is_null());
    EXPECT_EQ(okJson["usb_serial"], "AB CD#1/x \"\xE4\xB8\xAD\"") << "the serial as the device reports it";
    EXPECT_EQ(okJson["device"], "/dev/bus/usb/001/005");
    EXPECT_EQ(okJson["usb_path"], "1-1.3");
}

// What every line of a run shares, and what tells one run from another.
TEST(UpdateLog, RunDetailsAreOnEveryLine)
{
    const nlohmann::json first = nlohmann::json::parse(RecordJson(Failed()));
    // The two records are built separately, yet they share run details that come from ThisRun().
    const nlohmann::json second = nlohmann::json::parse(RecordJson(Failed()));
    EXPECT_EQ(first["verdane_version"], VERDANE_VERSION);
    EXPECT_EQ(first["run_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(first["run_id"], second["run_id"]) << "one run, one id";
    // An empty host name becomes null in the JSON.
    EXPECT_EQ(first["host"], ThisRun().host.empty() ? nlohmann::json(nullptr) : nlohmann::json(ThisRun().host));
    EXPECT_TRUE(first.contains("started"));
    EXPECT_TRUE(first["chip_unique_id"].is_null()) << "not read: null, never made up";
}

// Eight threads each append 200 records to one file. Each thread's reason has its own letter and
// length (3000 + 100·t, so 3700 bytes for t = 7). Afterwards every line must parse, and there must
// be 1600 lines, so no append may be split or mixed with another.
TEST(UpdateLog, ThreadsAppendingAtOnceLeaveWholeLines)
{
    TempFolder dir;
    const std::string log = dir.File("updates.jsonl");
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            UpdateRecord r = Failed();
            r.reason = std::string(3000 + t * 100, char('a' + t));  // longer than a pipe's atomic write
            for (int i = 0; i < kLines; ++i)
                EXPECT_TRUE(AppendRecord(log, r, nullptr));
        });
    for (std::thread& writer : writers)
        writer.join();
    std::ifstream in(log);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines)
        ASSERT_TRUE(nlohmann::json::accept(line)) << "line " << lines;
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST(UpdateLog, UnwritableLogSaysWhy)
{
    TempFolder dir;
    std::string why;
    // The folder does not exist, so opening the log fails. AppendRecord must return false and
    // explain why through the out-parameter.
    EXPECT_FALSE(AppendRecord(dir.File("no-such-folder/log"), Failed(), &why));
    EXPECT_FALSE(why.empty());
}

TEST(StationView, LinesAndTableNameTheFailure)
{
    UpdateRecord ok = Failed();
    ok.name = "/dev/ttyACM0";
    ok.exitCode = 0;
    ok.bytesWritten = 200000;
    ok.verified = true;
    // The name is padded to 17 columns and the chip to 13. The seconds value 1.23456 is shown as
    // 1.2.
    EXPECT_EQ(StationView::FinishedLine(ok), "/dev/ttyACM0     AT91SAM4S4C  ok: 200000 bytes in 1.2 s (verified)");
    const std::string failed = StationView::FinishedLine(Failed());
    // Only the printable start of the reason is checked; the control byte and 0xFF after it are
    // not.
    EXPECT_NE(failed.find("FAILED: write at offset 4096 failed: applet status 4"), std::string::npos) << failed;
    EXPECT_NE(failed.find("(exit 74)"), std::string::npos) << failed;
    // One header line plus one row per record.
    const std::vector<std::string> table = StationView::SummaryLines({ok, Failed()});
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1], "/dev/ttyACM0  ok       200000    1.2");
    // rfind with position 0 is a prefix test; the rest of the reason is not checked.
    EXPECT_EQ(table[2].rfind("/dev/ttyACM1  FAILED   4096      1.2      write at offset 4096 failed: applet", 0), 0u)
        << table[2];
    EXPECT_EQ(StationView::RunningLine("/dev/ttyACM0", "AT91SAM3S8C", StationPhase::Verifying, 42),
              "/dev/ttyACM0     AT91SAM3S8C  verify    42%");
    // An empty chip name is shown as '-'. The opening phase prints no percentage, only padding.
    EXPECT_EQ(StationView::RunningLine("VRD5730-0001", "", StationPhase::Opening, 0),
              "VRD5730-0001     -            opening  ");
}

// Setting both all and watch is refused with a message containing "give one". Either one alone is
// accepted, but adding a single-printer choice (port or device) to it is refused.
TEST(Station, AllAndWatchRefuseOnePrinterOptionsAndEachOther)
{
    FlashOptions both;
    both.all = both.watch = true;
    const std::optional<std::string> conflict = FlashOptionsConflict(both);
    ASSERT_TRUE(conflict.has_value());
    EXPECT_NE(conflict->find("give one"), std::string::npos) << *conflict;
    for (const bool watch : {false, true}) {
        FlashOptions options;
        options.all = !watch;
        options.watch = watch;
        EXPECT_FALSE(FlashOptionsConflict(options).has_value());
        options.port = "/dev/ttyACM0";
        EXPECT_TRUE(FlashOptionsConflict(options).has_value());
        options.port.clear();
        options.device = "VRD5730-0001";
        EXPECT_TRUE(FlashOptionsConflict(options).has_value());
    }
}

}  // namespace
