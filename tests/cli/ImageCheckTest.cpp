// The Intel HEX check of the USB route's images: the same answer whether the
// text comes whole or in pieces of any size, a huge wrong file given up at
// its first bad line, and a file on disk checked without being read whole.
#include "cli/FlashRoutes.h"
#include "cli/ImageCheck.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string kRecord = ":10000000000102030405060708090A0B0C0D0E0F78\n";
const std::string kEnd = ":00000001FF\n";

struct HexCase {
    const char* name;
    std::string text;
    std::optional<std::string> problem;
};

const HexCase kHexCases[] = {
    {"Valid", kRecord + kEnd, std::nullopt},
    {"BlankLinesAndTrailingBlanks", "\n" + kRecord.substr(0, kRecord.size() - 1) + " \t\r\n\n" + kEnd + "  \r\n",
     std::nullopt},
    {"NoEndOfFileRecord", kRecord, "after line 1: the file ends without an end-of-file record"},
    {"EndWithoutNewline", kRecord + ":00000001FF", std::nullopt},
    {"BadChecksum", kRecord + ":10000000000102030405060708090A0B0C0D0E0F79\n" + kEnd, "line 2: its checksum is wrong"},
    {"SecondLineNoRecord", kRecord + "XYZ" + std::string(1000, '\0'), "line 2: does not start with ':'"},
    {"LeadingBlank", " " + kEnd, "line 1: does not start with ':'"},
    {"BlankInside", ":0000 0001FF\n", "line 1: holds a character that is no hex digit, or an odd number of them"},
    {"OddDigits", ":00000001F\n" + kEnd, "line 1: holds a character that is no hex digit, or an odd number of them"},
    {"TooShort", ":10000000000102FF\n" + kEnd, "line 1: its length does not match its byte count"},
    {"OnlyAColon", ":\n" + kEnd, "line 1: its length does not match its byte count"},
    // Longer than any record: the check holds no more of it than one.
    {"LineOfAMillionDigits", ":" + std::string(1000000, '0') + "\n" + kEnd,
     "line 1: its length does not match its byte count"},
    {"LineOfAMillionDigitsThenALetter", ":" + std::string(1000000, '0') + "x\n" + kEnd,
     "line 1: holds a character that is no hex digit, or an odd number of them"},
    {"UnknownType", ":00000006FA\n" + kEnd, "line 1: its record type 6 is unknown"},
    {"TextAfterTheEnd", kEnd + "\n" + kRecord, "line 3: text after the end-of-file record"},
    {"NothingButBlanks", " \r\n\t\n", "after line 2: the file ends without an end-of-file record"},
};

class IntelHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntelHex, SameAnswerWholeOrInPieces)
{
    const HexCase& c = GetParam();
    EXPECT_EQ(IntelHexProblem(Bytes(c.text)), c.problem);
    for (const std::size_t size : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64), std::size_t(4096)}) {
        IntelHexCheck check;
        for (std::size_t at = 0; at < c.text.size(); at += size)
            if (!check.Feed(Bytes(c.text).subspan(at, std::min(size, c.text.size() - at))))
                break;
        EXPECT_EQ(check.Finish(), c.problem) << "in pieces of " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, IntelHex, ::testing::ValuesIn(kHexCases),
                         [](const ::testing::TestParamInfo<HexCase>& row) { return std::string(row.param.name); });

// A gigabyte that goes wrong on its second line: the first piece tells.
TEST(IntelHexCheck, HugeTextIsGivenUpAtItsFirstBadLine)
{
    std::string piece = kRecord + "not a record";
    piece.resize(64 * 1024, 'x');
    IntelHexCheck check;
    int taken = 0;
    for (int i = 0; i < 16 * 1024; ++i) {  // 1 GiB in all
        ++taken;
        if (!check.Feed(Bytes(piece)))
            break;
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(check.Finish(), "line 2: does not start with ':'");
}

TEST(IntelHexCheck, LooksLikeIntelHexOnlyWhenItStartsAsARecord)
{
    const struct {
        std::string text;
        bool looks;
    } cases[] = {
        {kRecord + kEnd, true},
        {":10000000000102030405060708090A0B0C0D0E0F00\n", true},  // a damaged one is still one
        {":00000001FF", true},
        {":00000001FF \r\nmore", true},
        {"hello\n", false},
        {":-)\n", false},
        {":0000\n", false},
        {":00000001FFxyz\n", false},
        {"", false},
        {std::string("\x00\x10\x00\x20", 4), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeIntelHex(Bytes(c.text)), c.looks) << c.text;
}

// The route's check of a file not read yet: refused from the file itself,
// which stays unread; a good one is let through, to be read once a printer takes it.
TEST(IntelHexCheck, FileIsCheckedWithoutBeingReadWhole)
{
    TempFolder dir;
    const struct {
        std::string text;
        bool force;
        std::optional<std::string> refusal;
    } cases[] = {
        {kRecord + kRecord + "garbage\n" + kEnd, false, "line 3: does not start with ':'"},
        {kRecord + kEnd, false, std::nullopt},
        {"garbage", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("image.hex");
        ASSERT_TRUE(WriteFile(path, c.text));
        Image image;
        image.path = path;
        ASSERT_EQ(image.file.Open(path), 0);
        const std::optional<Refusal> refused = RefuseUsbImage(image, c.force);
        EXPECT_EQ(refused.has_value(), c.refusal.has_value()) << c.text;
        if (refused && c.refusal) {
            EXPECT_EQ(refused->exitCode, 65);
            EXPECT_NE(refused->why.find(*c.refusal), std::string::npos) << refused->why;
        }
        EXPECT_TRUE(image.data == nullptr) << "read whole";
    }
}

// Pieces of a file read where they lie, whatever was read before.
TEST(IntelHexCheck, FileIsScannedPieceByPiece)
{
    TempFolder dir;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += kRecord;
    const std::string path = dir.File("big.hex");
    ASSERT_TRUE(WriteFile(path, text));
    Image image;
    image.path = path;
    ASSERT_EQ(image.file.Open(path), 0);
    EXPECT_EQ(image.FirstByte(), std::uint8_t(':'));
    for (int pass = 0; pass < 2; ++pass) {
        std::string seen;
        std::size_t largest = 0;
        EXPECT_FALSE(image.Scan([&](std::span<const std::uint8_t> piece) {
            seen.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            largest = std::max(largest, piece.size());
            return true;
        }));
        EXPECT_EQ(seen, text);
        EXPECT_LT(largest, text.size());
    }
    ASSERT_FALSE(image.Load());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data.get()), image.Length()), text);
}

}  // namespace
