// The one chip table: each row consistent in itself (applet paths that name
// the chip, flash made of whole pages and lock regions, an applet area inside
// SRAM), and each row the same chip as in the simulator's table, which is
// kept apart from ours on purpose so that it can check it.
#include "samba/AppletMailbox.h"
#include "samba/ChipIdTable.h"
#include "samba/SambaUpdater.h"

#include "sim/chip/ChipTable.h"  // the simulator's

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// The cast to unsigned char keeps std::toupper away from negative values, which it does not
// accept.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

class ChipRowTest : public ::testing::TestWithParam<std::size_t> {
protected:
    const ChipIdEntry& Row() const { return ChipIdTable[GetParam()]; }
};

TEST_P(ChipRowTest, IndexAndIdPointAtTheRow)
{
    EXPECT_EQ(Row().chipIndex, std::int32_t(GetParam()));
    // The id may carry only bits inside kChipIdMask.
    EXPECT_EQ(Row().value & ~kChipIdMask, 0u) << "no version field, no extension flag";
    // Round trip: the id maps back to this row's index, and the index maps back to this very
    // entry, compared by address.
    EXPECT_EQ(ChipIndexOf(Row().value), Row().chipIndex);
    EXPECT_EQ(ChipRow(Row().chipIndex), &Row());
}

TEST_P(ChipRowTest, NameFamilyAndAppletPathsNameTheSameChip)
{
    const std::string shortName = Row().shortName;
    // For example, shortName "sam4s4" must give the name "AT91SAM4S4C".
    EXPECT_EQ(std::string(Row().name), "AT91" + Upper(shortName) + "C");
    // Short names starting with "sam4s" are SAM4S parts; every other row must be SAM3S.
    EXPECT_EQ(Row().family, StartsWith(shortName, "sam4s") ? ChipFamily::SAM4S : ChipFamily::SAM3S);
    // For example, "tcl_lib/at91sam4s4-ek/applet-flash-sam4s4.bin" for the flash applet.
    const std::string folder = "tcl_lib/at91" + shortName + "-ek/";
    EXPECT_EQ(std::string(Row().applets.lowLevelInit), folder + "applet-lowlevelinit-" + shortName + ".bin");
    EXPECT_EQ(std::string(Row().applets.flash), folder + "applet-flash-" + shortName + ".bin");
    // AppletPathTable must hold the same strings at the same index; STREQ compares their contents.
    EXPECT_STREQ(AppletPathTable[GetParam()].lowLevelInit, Row().applets.lowLevelInit);
    EXPECT_STREQ(AppletPathTable[GetParam()].flash, Row().applets.flash);
}

TEST_P(ChipRowTest, FlashIsWholeLockRegionsOfWholePages)
{
    // These asserts stop the test before the modulo checks below could divide by zero.
    ASSERT_NE(Row().pageBytes, 0u);
    ASSERT_NE(Row().lockRegionBytes, 0u);
    EXPECT_EQ(Row().lockRegionBytes % Row().pageBytes, 0u);
    EXPECT_EQ(Row().flashBytes % Row().lockRegionBytes, 0u);
    // The applet reports the region size in 16 bits.
    EXPECT_LE(Row().lockRegionBytes, 0xFFFFu);
}

TEST_P(ChipRowTest, TheAppletAreaLiesInsideSram)
{
    constexpr std::uint32_t kSramAddress = 0x20000000;
    // SRAM must end beyond the last mailbox word, which ends at kMailboxArg3 + 4.
    EXPECT_GT(kSramAddress + Row().sramBytes, kMailboxArg3 + 4) << "the mailbox must fit";
}

TEST_P(ChipRowTest, TheSimulatorModelsTheSameChip)
{
    // The simulator's chip is looked up by short name, and a null result ends this row's test.
    const sim::ChipInfo* simChip = sim::FindChip(Row().shortName);
    ASSERT_NE(simChip, nullptr) << Row().shortName;
    EXPECT_EQ(simChip->cidr, Row().value);
    EXPECT_EQ(simChip->flashSize, Row().flashBytes);
    EXPECT_EQ(simChip->pageSize, Row().pageBytes);
    EXPECT_EQ(simChip->lockRegionSize, Row().lockRegionBytes);
    EXPECT_EQ(simChip->sramSize, Row().sramBytes);
}

// One instance per row index from 0 up to kChipCount - 1, each named after the row's short name.
INSTANTIATE_TEST_SUITE_P(Chips, ChipRowTest, ::testing::Range<std::size_t>(0, kChipCount),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                             return std::string(ChipIdTable[p.param].shortName);
                         });

TEST(ChipIdTable, SixChipsEachOnceAsInTheSimulator)
{
    std::set<std::uint32_t> ids;
    std::set<std::string> names;
    // The sets drop duplicates, so sizes equal to kChipCount mean that no id and no name appears
    // twice.
    for (const ChipIdEntry& row : ChipIdTable) {
        ids.insert(row.value);
        names.insert(row.shortName);
    }
    EXPECT_EQ(kChipCount, 6u);
    EXPECT_EQ(ids.size(), kChipCount);
    EXPECT_EQ(names.size(), kChipCount);
    EXPECT_EQ(sim::Chips().size(), kChipCount);
}

TEST(ChipIdTable, NoChipNamesNoRow)
{
    // Both special indices and the index one past the end must yield no row.
    for (std::int32_t index : {kChipNotRecognised, kNoChip, std::int32_t(kChipCount)})
        EXPECT_EQ(ChipRow(index), nullptr) << index;
    EXPECT_EQ(kNoChip, 255) << "the value the worker leaves behind";
    // An id of 0 matches no row.
    EXPECT_EQ(ChipIndexOf(0), kChipNotRecognised);
}

}  // namespace
