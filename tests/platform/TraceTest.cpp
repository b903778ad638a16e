// The protocol trace's file: every line whole and in five fields whatever the
// device is called and however many threads write at once, blocks by their
// length and CRC-32, nothing written once it is stopped.
#include "platform/Trace.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// getline drops each '\n', so a text broken by a line break would show up here as an extra line.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields after the time: route, device, direction, text.
std::vector<std::string> Fields(const std::string& line)
{
    // The first four blank-separated tokens are read as words and the rest, after leading blanks,
    // as text. A device name must therefore reach the file without blanks.
    std::istringstream in(line);
    std::string seconds, route, device, direction, text;
    in >> seconds >> route >> device >> direction;
    std::getline(in >> std::ws, text);
    return {route, device, direction, text};
}

// Stops any running trace on destruction, so a failed ASSERT does not leave the trace open for the
// next test.
struct TraceFile {
    TempFolder dir;
    // Members are built in declaration order, so dir must come before path, which calls dir.File.
    std::string path = dir.File("trace.txt");
    ~TraceFile() { StopTrace(); }
};

TEST(Trace, DevicesWithSpacesAndTextsWithLineBreaksKeepTheirLine)
{
    TraceFile file;
    std::string why;
    // The second argument appears in the heading line checked below.
    ASSERT_TRUE(StartTrace(file.path, "trace-test 1", &why)) << why;
    TraceLine("usb", "AB CD#1/x", '#', "open");
    TraceLine("samba", "", '<', "error garbled: received 0a\n0d");
    TraceLine("samba", "100%\tsure", '>', "N#");
    StopTrace();
    const std::vector<std::string> lines = Lines(file.path);
    // One heading plus three entries: the "\n" inside the second text did not split its line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("# verdane protocol trace by trace-test 1, started ", 0), 0u) << lines[0];
    // A space in the device becomes %20, while '#' and '/' are kept as they are.
    EXPECT_EQ(Fields(lines[1]), (std::vector<std::string>{"usb", "AB%20CD#1/x", "#", "open"}));
    // An empty device is written as "-" to keep five fields. The line break in the text becomes a
    // backslash and 'n'.
    EXPECT_EQ(Fields(lines[2]), (std::vector<std::string>{"samba", "-", "<", "error garbled: received 0a\\n0d"}));
    // '%' itself becomes %25, which keeps the escapes unambiguous, and a tab becomes %09.
    EXPECT_EQ(Fields(lines[3]), (std::vector<std::string>{"samba", "100%25%09sure", ">", "N#"}));
}

TEST(Trace, BlocksByLengthAndChecksumRawBytesShortened)
{
    const std::string check = "123456789";  // CRC-32's check value: 0xCBF43926
    EXPECT_EQ(TraceBlock({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              "9 bytes crc32 0xCBF43926");
    const std::vector<std::uint8_t> three{0x0A, 0x0D, 0x3E};
    // Raw bytes are written as lower-case hex pairs separated by blanks.
    EXPECT_EQ(TraceHex(three), "0a 0d 3e");
    EXPECT_EQ(TraceHex({}), "(nothing)");
    const std::vector<std::uint8_t> many(70, 0xFF);
    const std::string shown = TraceHex(many);
    EXPECT_EQ(shown.substr(shown.size() - 15), " ... (70 bytes)") << shown;
    // Of 70 bytes only the first 32 are shown, as 64 'f' digits, followed by " ... (70 bytes)".
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 'f'), 64) << "the first 32 bytes";
}

// Four printers' threads at once: every line whole, none lost, the times in order.
TEST(Trace, ThreadsNeverMixTheirLines)
{
    TraceFile file;
    ASSERT_TRUE(StartTrace(file.path, "trace-test", nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                TraceLine("samba", "/dev/ttyACM" + std::to_string(t), '>', "w400E0740,# " + std::string(40, char('a' + t)));
        });
    for (std::thread& thread : threads)
        thread.join();
    StopTrace();
    const std::vector<std::string> lines = Lines(file.path);
    // The heading plus 4 × 500 lines: no line was lost.
    ASSERT_EQ(lines.size(), 1u + 4 * 500);
    double last = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i]);
        // The thread number is the device's last digit, e.g. "/dev/ttyACM2" gives 'c'. A line
        // carrying another thread's letters fails here.
        const char own = char('a' + (f[1].back() - '0'));
        EXPECT_EQ(f[3], "w400E0740,# " + std::string(40, own)) << lines[i];
        // stod reads the leading seconds and stops at the first blank.
        const double seconds = std::stod(lines[i]);
        // Times never go backwards, so lines reach the file in the order they were stamped.
        EXPECT_GE(seconds, last);
        last = seconds;
    }
}

TEST(Trace, StoppedOrUnwritableWritesNothing)
{
    TraceFile file;
    EXPECT_FALSE(Tracing());
    TraceLine("samba", "x", '>', "nothing");  // no trace running: ignored
    std::string why;
    // The folder does not exist, so the open fails and why receives a reason.
    EXPECT_FALSE(StartTrace(file.dir.File("no-such-folder") + "/trace.txt", "trace-test", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(Tracing());
    ASSERT_TRUE(StartTrace(file.path, "trace-test", nullptr));
    EXPECT_TRUE(Tracing());
    StopTrace();
    TraceLine("samba", "x", '>', "after the stop");
    // Only the heading from the successful start is there: neither the line before the start nor
    // the one after the stop was written.
    EXPECT_EQ(Lines(file.path).size(), 1u) << "the heading only";
}

}  // namespace
