// Interface paths as the updater matches them, and the instance part's forms.
#include "platform/posix/LibusbPaths.h"
#include "usb/UsbUpdater.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LibusbPathsTest, IdsAreFourLowerCaseHexDigits)
{
    struct Case {
        std::uint16_t vid, pid;
        const char* expected;
    };
    // Ids appear as four lower-case hex digits with leading zeros, e.g. 0x0009 as "0009" and
    // 0xABCD as "abcd". They sit between a fixed prefix and a fixed GUID.
    const Case cases[] = {
        {0x03EB, 0x5730, "\\\\?\\usb#vid_03eb&pid_5730#SN1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
        {0x0009, 0x0005, "\\\\?\\usb#vid_0009&pid_0005#SN1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
        {0xABCD, 0x00EF, "\\\\?\\usb#vid_abcd&pid_00ef#SN1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InterfacePath(c.vid, c.pid, "SN1"), c.expected);
}

TEST(LibusbPathsTest, EachKnownDeviceKindMatchesItsText)
{
    const std::pair<std::uint16_t, const char*> kinds[] = {
        {0x6006, kUsbPathPid6006}, {0x5730, kUsbPathUpdatable}, {0x6013, kUsbPathPid6013}};
    // rfind at position 0 returns 0 only when the path starts with the kind's text.
    for (const auto& [pid, text] : kinds)
        EXPECT_EQ(InterfacePath(0x03EB, pid, "1-2").rfind(text, 0), 0u) << text;
    EXPECT_EQ(InterfacePath(0x0009, 0x0005, "1-2").rfind(kUsbPathVid0009, 0), 0u);
}

TEST(LibusbPathsTest, InstanceKeepsPrintableTextAndReplacesTheRest)
{
    // Printable ASCII stays, including '&', '_' and '.'. '#', both slashes, blanks, control bytes
    // and each byte of a multi-byte character become '_', so the two-byte "é" gives "__".
    const std::pair<std::string, std::string> cases[] = {
        {"VRD5730-0001", "VRD5730-0001"},
        {"A&B_c.d", "A&B_c.d"},
        {"a#b", "a_b"},
        {"a\\b/c", "a_b_c"},
        {"two words", "two_words"},
        {std::string("x\x01y\x7fz"), "x_y_z"},
        {"\xc3\xa9", "__"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PathInstance(text), expected) << text;
}

TEST(LibusbPathsTest, BusPortPathNamesTheChainOfPorts)
{
    struct Case {
        std::uint8_t bus;
        std::vector<std::uint8_t> ports;
        const char* expected;
    };
    // A bus with no ports gives "usbN". Otherwise the result is the bus, a dash, then the port
    // numbers joined by dots.
    const Case cases[] = {
        {1, {}, "usb1"},
        {1, {2}, "1-2"},
        {1, {2, 3}, "1-2.3"},
        {12, {4, 1, 7}, "12-4.1.7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BusPortPath(c.bus, c.ports), c.expected);
}

}  // namespace

// A serial as the device sends it (UTF-16) becomes UTF-8 for records; the
// interface path keeps its ASCII form, with one '?' per other character.
TEST(LibusbPathsTest, SerialTextFromUtf16)
{
    EXPECT_EQ(Utf8Of(u"AB CD#1/x"), "AB CD#1/x");
    // Two-, three- and four-byte UTF-8 forms; the emoji comes from a surrogate pair.
    EXPECT_EQ(Utf8Of(u"\u00e9\u4e2d\U0001F600"), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // A lone high surrogate becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(Utf8Of(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(AsciiForm("a\xC3\xA9\xE4\xB8\xAD" "b"), "a??b");
    // PathInstance then turns the blank into '_' and keeps the '?' as printable.
    EXPECT_EQ(PathInstance(AsciiForm("1-2 \xC3\xA9")), "1-2_?");
}
