/*
 * Checks Deadline over three spans: zero expires at once, a minute has not expired yet, and five
 * milliseconds have expired after a ten-millisecond sleep, with the remainder held at zero.
 */
#include "platform/Deadline.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Deadline, CountsDownAndExpires)
{
    Deadline zero(std::chrono::milliseconds(0));
    EXPECT_TRUE(zero.Expired());
    EXPECT_EQ(zero.RemainingMs(), 0);

    Deadline later(std::chrono::milliseconds(60000));
    EXPECT_FALSE(later.Expired());
    EXPECT_GT(later.RemainingMs(), 0);
    EXPECT_LE(later.RemainingMs(), 60000);

    Deadline shortOne(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(shortOne.Expired());
    EXPECT_EQ(shortOne.RemainingMs(), 0) << "never negative";
}
