// The wire format: request texts, and the judgement of every kind of reply.
#include "samba/MonitorProtocol.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

// Table rows print as their names in test output.
template <typename Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

struct RequestCase {
    const char* name;
    std::string text;
    std::string expected;
};

class RequestTextTest : public ::testing::TestWithParam<RequestCase> {};

// Numbers are written in uppercase hex without leading zeros or a prefix (0x00400000 becomes
// "400000", 0 becomes "0"), arguments are separated by a comma, and a word read ends with an empty
// argument before the '#'.
const RequestCase kRequests[] = {
    {"Normal", NormalModeRequest(), "N#"},
    {"ReadWord", ReadWordRequest(0x400E0740), "w400E0740,#"},
    {"ReadWordTop", ReadWordRequest(0xFFFFFFFC), "wFFFFFFFC,#"},
    {"WriteWord", WriteWordRequest(0x20000840, 2), "W20000840,2#"},
    {"WriteWordAllOnes", WriteWordRequest(0x20000848, 0xFFFFFFFF), "W20000848,FFFFFFFF#"},
    {"SendBlock", SendBlockRequest(0x20000800, 0x1234), "S20000800,1234#"},
    {"Go", GoRequest(0x20000800), "G20000800#"},
    {"GoZero", GoRequest(0), "G0#"},
    {"ReadBlock", ReadBlockRequest(0x00400000, 0x10000), "R400000,10000#"},
};

TEST_P(RequestTextTest, UpperCaseHexEndedByHash)
{
    EXPECT_EQ(GetParam().text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Monitor, RequestTextTest, ::testing::ValuesIn(kRequests),
                         [](const auto& p) { return std::string(p.param.name); });

using State = ReplyParse::State;

struct ReplyCase {
    const char* name;
    MonitorReply kind;
    std::string bytes;
    State state;
    std::uint32_t value;
};

class ReplyParseTest : public ::testing::TestWithParam<ReplyCase> {};

// A word reply is exactly four bytes, read little-endian (E0 09 AB 28 gives 0x28AB09E0): fewer
// bytes need more, extra bytes or text are garbled. A mode ack is "\n\r", which may follow a ">"
// or be trailed by prompts, while "\r\n" is still awaited. A None reply must stay empty.
const ReplyCase kReplies[] = {
    {"WordEmpty", MonitorReply::Word, "", State::NeedMore, 0},
    {"WordThreeBytes", MonitorReply::Word, "\x01\x02\x03", State::NeedMore, 0},
    {"WordLittleEndian", MonitorReply::Word, "\xE0\x09\xAB\x28", State::Complete, 0x28AB09E0},
    {"WordWithZeros", MonitorReply::Word, std::string("\0\0\0\x80", 4), State::Complete, 0x80000000},
    {"WordTooLong", MonitorReply::Word, "\xE0\x09\xAB\x28\x01", State::Garbled, 0},
    {"WordAsTerminalText", MonitorReply::Word, "0x28AB09E0\n\r>", State::Garbled, 0},
    {"AckBare", MonitorReply::ModeAck, "\n\r", State::Complete, 0},
    {"AckAfterPrompt", MonitorReply::ModeAck, ">\n\r", State::Complete, 0},
    {"AckWithTrailingPrompt", MonitorReply::ModeAck, "\n\r\n\r>", State::Complete, 0},
    {"AckHalf", MonitorReply::ModeAck, "\n", State::NeedMore, 0},
    {"AckPromptOnly", MonitorReply::ModeAck, ">", State::NeedMore, 0},
    {"AckReversedIsNotYet", MonitorReply::ModeAck, "\r\n", State::NeedMore, 0},
    {"AckEmpty", MonitorReply::ModeAck, "", State::NeedMore, 0},
    {"AckWithText", MonitorReply::ModeAck, "\n\rOK", State::Garbled, 0},
    {"AckOtherByte", MonitorReply::ModeAck, "?", State::Garbled, 0},
    {"NoneEmpty", MonitorReply::None, "", State::Complete, 0},
    {"NoneWithBytes", MonitorReply::None, "x", State::Garbled, 0},
};

TEST_P(ReplyParseTest, JudgesBytesSoFar)
{
    const std::string& bytes = GetParam().bytes;
    // The test string's bytes are passed as a pointer and a length.
    const ReplyParse parse = ParseMonitorReply(
        GetParam().kind, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(parse.state, GetParam().state);
    // The value is only checked for complete replies.
    if (GetParam().state == State::Complete) {
        EXPECT_EQ(parse.value, GetParam().value);
    }
}

TEST(BlockReply, ExactlyTheLengthAskedFor)
{
    // Five bytes let the overrun case be built: exactly the requested 4 complete the reply, 0 or 3
    // need more, and 5 are garbled.
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ParseBlockReply(4, {bytes, 0}).state, State::NeedMore);
    EXPECT_EQ(ParseBlockReply(4, {bytes, 3}).state, State::NeedMore);
    EXPECT_EQ(ParseBlockReply(4, {bytes, 4}).state, State::Complete);
    EXPECT_EQ(ParseBlockReply(4, {bytes, 5}).state, State::Garbled);
}

INSTANTIATE_TEST_SUITE_P(Monitor, ReplyParseTest, ::testing::ValuesIn(kReplies),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
