// The emulated printer's command line, as rows of arguments and outcomes.
#include "sim/usb/UsbPrinterOptions.h"

#include <gtest/gtest.h>

namespace {

// Holds every successful parse to an empty error and every failure to a message, so the tests
// below can check only the parsed value.
std::optional<UsbPrinterCommand> Parse(std::vector<std::string> args)
{
    std::string error;
    auto parsed = ParseUsbPrinterCommand(args, error);
    EXPECT_EQ(parsed.has_value(), error.empty()) << error;
    return parsed;
}

TEST(UsbPrinterOptionsTest, EveryOptionReachesTheBehaviour)
{
    // Numbers may be hex or decimal: 0x100 gives 256, and 152 in the status list is 0x98.
    // Everything after "--" is the command, even "--b", which looks like an option.
    const auto parsed = Parse({"--usb", "--dump", "/tmp/d", "--serial", "S1", "--accept", "40", "--pending-ms", "-1",
                               "--stall-after", "128", "--unplug-after", "0x100", "--fail-submits", "2", "--status",
                               "0x18,152,0x08", "--busy", "--keep-cancelled", "--printers", "3", "--with-others", "--",
                               "prog", "a",
                               "--b"});
    ASSERT_TRUE(parsed);
    const UsbPrinterBehaviour& b = parsed->behaviour;
    EXPECT_EQ(parsed->dumpDir, "/tmp/d");
    EXPECT_EQ(b.serial, "S1");
    EXPECT_EQ(b.acceptPerUrb, 40u);
    EXPECT_EQ(b.pendingMs, -1);
    EXPECT_EQ(b.stallAfter, 128u);
    EXPECT_EQ(b.unplugAfter, 256u);
    EXPECT_EQ(b.failSubmits, 2u);
    EXPECT_EQ(b.statuses, (std::vector<std::uint8_t>{0x18, 0x98, 0x08}));
    EXPECT_TRUE(b.busy);
    EXPECT_TRUE(b.keepCancelled);
    EXPECT_EQ(b.printers, 3u);
    EXPECT_TRUE(b.otherDevices);
    EXPECT_EQ(parsed->command, (std::vector<std::string>{"prog", "a", "--b"}));
}

TEST(UsbPrinterOptionsTest, DefaultsWithoutOptions)
{
    const auto parsed = Parse({"--", "prog"});
    ASSERT_TRUE(parsed);
    const UsbPrinterBehaviour defaults;
    EXPECT_TRUE(parsed->dumpDir.empty());
    EXPECT_EQ(parsed->behaviour.serial, defaults.serial);
    EXPECT_EQ(parsed->behaviour.statuses, defaults.statuses);
    // With no options, none of the stall, unplug or accept limits is set.
    EXPECT_FALSE(parsed->behaviour.stallAfter || parsed->behaviour.unplugAfter || parsed->behaviour.acceptPerUrb);
}

TEST(UsbPrinterOptionsTest, MalformedLinesAreRejected)
{
    // An explicit 0 is accepted, and it is kept apart from the option being absent.
    const auto none = Parse({"--accept", "0", "--", "prog"});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->behaviour.acceptPerUrb, 0u) << "0 means a write that takes nothing, not all";

    // Refused: no "--" or nothing after it, a value that is missing, negative, has trailing
    // characters or is empty, an empty status item, a status over one byte, an empty dump
    // directory, an unknown option, and printer counts of 0 or 5 (while 3 passes).
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"prog"},
        {"--"},
        {"--accept", "--", "prog"},
        {"--accept", "-5", "--", "prog"},
        {"--accept", "12x", "--", "prog"},
        {"--status", "", "--", "prog"},
        {"--status", "0x18,,0x98", "--", "prog"},
        {"--status", "0x100", "--", "prog"},
        {"--dump", "", "--", "prog"},
        {"--unknown", "--", "prog"},
        {"--serial"},
        {"--printers", "0", "--", "prog"},
        {"--printers", "5", "--", "prog"},
    };
    // Calls the parser directly, since the Parse helper's own check would report these failures a
    // second time.
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(ParseUsbPrinterCommand(args, error)) << testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

TEST(UsbPrinterOptionsTest, UsageListsEveryOption)
{
    const std::string usage = UsbPrinterUsage();
    for (const char* name : {"--dump", "--serial", "--accept", "--pending-ms", "--stall-after", "--unplug-after",
                             "--fail-submits", "--status", "--busy", "--keep-cancelled", "--printers", "--with-others"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
