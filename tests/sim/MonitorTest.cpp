// The monitor's protocol as a table: request bytes in, expected answer out.
#include "MonitorHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// One table row: the request is fed to a fresh sam4s4 device, and everything the monitor writes
// back is compared with reply as one string.
struct Exchange {
    const char* name;
    bool normalMode;  // "N#" sent first (its answer is not part of the reply)
    std::string request;
    std::string reply;
};

// In the byte order the monitor sends a word in normal mode. MonitorHost::ReadWord takes the last
// byte as the most significant, so these bytes give the 0x28AB09E0 that terminal mode prints.
const std::string kCidr = "\xE0\x09\xAB\x28"s;  // sam4s4, little-endian
const std::string kPrompt = "\n\r>";
// Stack top 0x20001000, Thumb entry 0x20000809, then `bx lr`.
const std::string kReturnAtOnce = "\x00\x10\x00\x20\x09\x08\x00\x20\x70\x47"s;

// Normal-mode rows expect raw bytes, while terminal-mode rows expect text framed by "\n\r" and the
// prompt. Strings holding a zero byte use the s suffix, because a plain literal would end at the
// first \x00. "\xFF" "40" is split so the hex escape does not swallow the digits that follow.
const Exchange kExchanges[] = {
    {"NormalModeFromTerminal", false, "N#", "\n\r"},
    {"TerminalMode", true, "T#", kPrompt},
    {"VersionNormal", true, "V#", "v1.1 Dec 15 2010 19:25:04\n\r"},
    {"VersionTerminal", false, "V#", "\n\rv1.1 Dec 15 2010 19:25:04\n\r>"},
    {"ReadChipIdRaw", true, "w400E0740,#", kCidr},
    {"ReadChipIdLowerCaseWithLength", true, "w400e0740,4#", kCidr},
    {"ReadChipIdTerminal", false, "w400E0740,#", "\n\r0x28AB09E0\n\r>"},
    {"ReadHalfTerminal", false, "h400E0740,#", "\n\r0x09E0\n\r>"},
    {"ReadByteTerminal", false, "o400E0743,#", "\n\r0x28\n\r>"},
    {"ReadHighByte", true, "o400E0743,#", "\x28"},
    {"WriteWordThenRead", true, "W20001000,12345678#w20001000,#", "\x78\x56\x34\x12"},
    {"WriteHalfThenRead", true, "H20001000,ABCD#h20001000,#", "\xCD\xAB"},
    {"WriteByteThenRead", true, "O20001003,5A#w20001000,#", "\x00\x00\x00\x5A"s},
    {"WriteTerminalPrompts", false, "W20001000,1#", kPrompt},
    {"ErasedFlashReadsFF", true, "w00400000,#", "\xFF\xFF\xFF\xFF"},
    {"FlashIgnoresWordWrites", true, "W00400000,0#w00400000,#", "\xFF\xFF\xFF\xFF"},
    {"UnmappedReadsZero", true, "W40000000,1#w40000000,#", "\x00\x00\x00\x00"s},
    {"ReadMemory", true, "R00400000,3#", "\xFF\xFF\xFF"},
    {"ReadMemoryTerminal", false, "R400E0740,2#", "\xE0\x09\n\r>"},
    {"ReadNothing", true, "R20000000,0#", ""},
    {"SendDataIsRaw", true, "S20001000,4#\x00\xFF#N" "R20001000,4#"s, "\x00\xFF#N"s},
    {"SendTerminalPromptsAfterData", false, "S20001000,2#ab", kPrompt},
    {"SendNothing", true, "S20001000,0#w20001000,#", "\x00\x00\x00\x00"s},
    {"SramIsZeroAtPowerOn", true, "w20000000,#", "\x00\x00\x00\x00"s},
    {"FFIsIgnoredBetweenCommands", false, "\xFFN\xFF#", "\n\r"},
    {"FFIsIgnoredInsideArguments", true, "w400E07\xFF" "40,#", kCidr},
    {"UnknownLetterIgnored", true, "x#q!N#", "\n\r"},
    {"BadDigitRejectsCommand", true, "wZZ#", ""},
    {"BadDigitPromptsInTerminal", false, "wZZ#", kPrompt},
    {"ThirdArgumentRejectsWrite", true, "W20001000,1,2#w20001000,#", "\x00\x00\x00\x00"s},
    {"LongArgumentKeepsLastDigits", true, "w123400E0740,#", kCidr},
    {"GoIntoZeroedSramHangs", true, "G20000800#w400E0740,#", ""},
    {"GoIntoZeroedSramHangsInTerminal", false, "G20000800#", ""},
    {"GoReturnsInTerminalPrompts", false, "S20000800,A#" + kReturnAtOnce + "G20000800#", kPrompt + kPrompt},
    {"GoReturnsThenAnswers", true, "S20000800,A#" + kReturnAtOnce + "G20000800#w400E0740,#", kCidr},
};

class MonitorExchange : public testing::TestWithParam<Exchange> {};

// Each call builds its own device, so no row sees another row's memory or mode. With byteByByte,
// each character goes through a separate Send and the outputs are joined, which checks that the
// parser keeps its state across Feed calls.
std::string Converse(const Exchange& exchange, bool byteByByte)
{
    sim::SimDevice device(simtest::Config("sam4s4"));
    simtest::MonitorHost host(device);
    // Normal drops the reply to "N#", which is why that reply is not part of the expected string.
    if (exchange.normalMode)
        host.Normal();
    if (!byteByByte)
        return host.Send(exchange.request);
    std::string reply;
    for (char c : exchange.request)
        reply += host.Send(std::string(1, c));
    return reply;
}

TEST_P(MonitorExchange, AnswersAsExpected)
{
    EXPECT_EQ(Converse(GetParam(), false), GetParam().reply);
}

// The answer must not depend on how the host splits its bytes. A parser that only finished
// commands within one Feed would fail here.
TEST_P(MonitorExchange, AnswersTheSameWhenFedByteByByte)
{
    EXPECT_EQ(Converse(GetParam(), true), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorExchange, testing::ValuesIn(kExchanges),
                         [](const auto& p) { return std::string(p.param.name); });

// The monitor starts in terminal mode; "N#" leaves it and "T#" returns to it.
TEST(Monitor, ModeFollowsNAndT)
{
    sim::SimDevice device(simtest::Config("sam3s2"));
    simtest::MonitorHost host(device);
    EXPECT_TRUE(device.monitor().TerminalMode()) << "the monitor starts in terminal mode";
    host.Send("N#");
    EXPECT_FALSE(device.monitor().TerminalMode());
    host.Send("T#");
    EXPECT_TRUE(device.monitor().TerminalMode());
}

TEST(Monitor, CountsCommandsNotBytes)
{
    sim::SimDevice device(simtest::Config("sam3s2"));
    simtest::MonitorHost host(device);
    // "N#" and "S20001000,3#" are the two commands. The three bytes "a#b" are data for S, so their
    // '#' ends nothing.
    host.Send("N#S20001000,3#a#b");
    EXPECT_EQ(device.monitor().CommandCount(), 2u) << "data bytes are not commands, even a '#'";
    // The 0xFF bytes are skipped between commands, so only "V#" adds one.
    host.Send("\xFF\xFFV#");
    EXPECT_EQ(device.monitor().CommandCount(), 3u);
}

// A length of 0xFFFFFFFF does not produce four gigabytes: the reply stops at exactly
// kMaxReadLength bytes.
TEST(Monitor, HugeReadIsCut)
{
    sim::SimDevice device(simtest::Config("sam4s8"));
    simtest::MonitorHost host(device);
    host.Normal();
    EXPECT_EQ(host.Send("R00400000,FFFFFFFF#").size(), sim::kMaxReadLength);
}

}  // namespace
