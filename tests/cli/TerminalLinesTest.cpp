// The lines verdane-cli redraws on a terminal, at many widths: the progress
// bar fills the width it is given, and the station's lines and --watch's
// status line give up the printer's name, then its chip, before the
// percentage or the result; no line ever reaches the last column.
#include "cli/Progress.h"
#include "cli/StationView.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kName = "/dev/ttyACM10";
const std::string kChip = "AT91SAM4S4C";

// Whether the text ends inside a UTF-8 character (a cut in the wrong place).
bool EndsInsideACharacter(const std::string& text)
{
    std::size_t back = 0;
    while (back < text.size() && back < 4 && (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back == text.size())
        return back > 0;
    const unsigned char lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return length != back + 1;
}

UpdateRecord Ok()
{
    UpdateRecord r;
    r.name = "/dev/ttyACM0";
    r.chipName = kChip;
    r.bytesWritten = 250000;
    r.seconds = 4.71;
    r.verified = true;
    return r;
}

UpdateRecord Failed()
{
    UpdateRecord r = Ok();
    r.name = "/dev/ttyACM1";
    r.bytesWritten = 4096;
    r.exitCode = 74;
    r.step = "write at offset 4096 failed";
    r.reason = "applet status 4 (Schreibfehler für Seite 16)";
    return r;
}

TEST(TerminalLines, BarFillsTheWidthItIsGiven)
{
    const struct {
        int columns;
        const char* label;
        unsigned percent;
        double rate;
        std::string expected;
    } cases[] = {
        // Room for the bar, not for the rate: the rate goes first.
        {24, nullptr, 50, 0, "[########        ]  50%"},
        {24, nullptr, 50, 812.5, "[########        ]  50%"},
        {12, "verify", 42, 0, "verify  42%"},
        {8, "verify", 42, 0, "verify "},
        {1, nullptr, 42, 0, ""},
        {60, "verify", 100, 123.4, "verify [" + std::string(29, '#') + "] 100%     123.4 KiB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPrinter::BarLine(c.label, c.percent, c.rate, c.columns), c.expected) << c.columns;
    // As wide as the terminal, however wide: no bar of a fixed length.
    for (const int columns : {40, 80, 132, 200, 400}) {
        const std::string line = ProgressPrinter::BarLine(nullptr, 25, 812.5, columns);
        EXPECT_EQ(line.size(), std::size_t(columns - 1)) << line;
        const std::size_t open = line.find('['), close = line.find(']');
        const std::size_t bar = close - open - 1;
        EXPECT_EQ(line.substr(open + 1, bar / 4), std::string(bar / 4, '#')) << line;
        EXPECT_EQ(line.find('#', open + 1 + bar / 4), std::string::npos) << line;
    }
}

TEST(TerminalLines, RunningLineDropsTheNameThenTheChipBeforeThePercentage)
{
    const struct {
        int columns;
        StationPhase phase;
        unsigned percent;
        std::string expected;
    } cases[] = {
        {0, StationPhase::Writing, 42, "/dev/ttyACM10    AT91SAM4S4C  write     42%"},
        {80, StationPhase::Writing, 42, "/dev/ttyACM10    AT91SAM4S4C  write     42%"},
        // Measured at 100%: the name does not go as the count grows.
        {45, StationPhase::Writing, 7, "/dev/ttyACM10    AT91SAM4S4C  write     7%"},
        {44, StationPhase::Writing, 7, "AT91SAM4S4C  write     7%"},
        {44, StationPhase::Verifying, 100, "AT91SAM4S4C  verify    100%"},
        {28, StationPhase::Writing, 42, "AT91SAM4S4C  write     42%"},
        {27, StationPhase::Writing, 42, "write     42%"},
        {15, StationPhase::Verifying, 100, "verify    100%"},
        {14, StationPhase::Writing, 42, "write     42%"},
        // Nothing but the percentage is left to cut.
        {10, StationPhase::Writing, 42, "write    "},
        {23, StationPhase::Opening, 0, "AT91SAM4S4C  opening  "},
        {22, StationPhase::Finishing, 100, "finishing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StationView::RunningLine(kName, kChip, c.phase, c.percent, c.columns), c.expected) << c.columns;
}

TEST(TerminalLines, FinishedLineCutsTheDetailsThenDropsTheNameBeforeTheResult)
{
    const struct {
        int columns;
        UpdateRecord record;
        std::string expected;
    } cases[] = {
        {0, Ok(), "/dev/ttyACM0     AT91SAM4S4C  ok: 250000 bytes in 4.7 s (verified)"},
        {67, Ok(), "/dev/ttyACM0     AT91SAM4S4C  ok: 250000 bytes in 4.7 s (verified)"},
        {60, Ok(), "/dev/ttyACM0     AT91SAM4S4C  ok: 250000 bytes in 4.7 s (ve"},
        {33, Ok(), "/dev/ttyACM0     AT91SAM4S4C  ok"},
        {32, Ok(), "AT91SAM4S4C  ok: 250000 bytes i"},
        {16, Ok(), "AT91SAM4S4C  ok"},
        {15, Ok(), "ok: 250000 byt"},
        {2, Ok(), "o"},
        {80, Failed(), "/dev/ttyACM1     AT91SAM4S4C  FAILED: write at offset 4096 failed: applet statu"},
        {37, Failed(), "/dev/ttyACM1     AT91SAM4S4C  FAILED"},
        {36, Failed(), "AT91SAM4S4C  FAILED: write at offse"},
        {12, Failed(), "FAILED: wri"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StationView::FinishedLine(c.record, c.columns), c.expected) << c.columns;
}

TEST(TerminalLines, StatusLineSaysWhatTheStationDoesAndLeavesOffFromTheRight)
{
    StationStatus status;
    status.image = "fw.bin";
    status.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    status.ok = 3;
    status.failed = 1;
    StationStatus stopping = status;
    stopping.taking = false;
    const struct {
        int columns;
        const StationStatus& status;
        std::size_t running;
        std::string expected;
    } cases[] = {
        {0, status, 0, "waiting for printers | 3 ok, 1 failed | fw.bin sha256:0123456789abcdef"},
        {71, status, 0, "waiting for printers | 3 ok, 1 failed | fw.bin sha256:0123456789abcdef"},
        {70, status, 0, "waiting for printers | 3 ok, 1 failed | fw.bin"},
        {47, status, 0, "waiting for printers | 3 ok, 1 failed | fw.bin"},
        {46, status, 0, "waiting for printers | 3 ok, 1 failed"},
        {20, status, 0, "waiting for printer"},
        {80, status, 2, "2 updating | 3 ok, 1 failed | fw.bin sha256:0123456789abcdef"},
        {80, stopping, 1, "1 updating, taking no more printers | 3 ok, 1 failed | fw.bin"},
        {80, stopping, 0, "taking no more printers | 3 ok, 1 failed | fw.bin sha256:0123456789abcdef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StationView::StatusLine(c.status, c.running, c.columns), c.expected) << c.columns;
}

// At every width: no line reaches the last column, none is cut inside a
// character, and what must stay is there as long as it fits at all.
TEST(TerminalLines, EveryLineFitsEveryWidth)
{
    StationStatus status;
    status.image = "Firmware für Drucker.bin";
    status.sha256 = std::string(64, 'a');
    for (int columns = 1; columns <= 160; ++columns) {
        const std::size_t room = std::size_t(columns - 1);
        const std::string running = StationView::RunningLine(kName, kChip, StationPhase::Writing, 42, columns);
        const std::string ok = StationView::FinishedLine(Ok(), columns);
        const std::string failed = StationView::FinishedLine(Failed(), columns);
        const std::string statusLine = StationView::StatusLine(status, 1, columns);
        const std::string bar = ProgressPrinter::BarLine("verify", 42, 812.5, columns);
        for (const std::string& line : {running, ok, failed, statusLine, bar}) {
            EXPECT_LE(line.size(), room) << columns << ": " << line;
            EXPECT_FALSE(EndsInsideACharacter(line)) << columns << ": " << line;
        }
        // What must stay is there as long as it fits at all; the name
        // wherever the whole line has room for it.
        const struct {
            bool fits;
            const std::string& line;
            std::string holds;
        } kept[] = {
            {room >= 14, running, "write     42%"},
            {room >= 2, ok, "ok"},
            {room >= 6, failed, "FAILED"},
            {room >= 11, bar, "42%"},
            {room >= 44, running, kName},
        };
        for (const auto& k : kept) {
            if (k.fits) {
                EXPECT_NE(k.line.find(k.holds), std::string::npos) << columns << ": " << k.line;
            }
        }
    }
}

}  // namespace
