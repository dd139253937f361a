/*
 * Checks how calendar dates are read from ISO text and from seconds since 1970, and that the
 * system clock gives a valid date.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace reelwright {
namespace {

using namespace std::chrono;

TEST(Clock, ParseIsoDateTakesRealCalendarDatesOnly)
{
    EXPECT_EQ(ParseIsoDate("2024-01-05"), year_month_day(year(2024), January, day(5)));
    EXPECT_EQ(ParseIsoDate("2024-02-29"), year_month_day(year(2024), February, day(29)));
    // Beyond impossible dates, the form is strict: two-digit month and day, hyphens between, and
    // no other characters.
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "2024-1-5", "2024/01/05", "", "20240105",
                            "2024-01-5x", "abcd-ef-gh"}) {
        EXPECT_FALSE(ParseIsoDate(bad).has_value()) << bad;
    }
}

TEST(Clock, UtcDateOfEpochSeconds)
{
    EXPECT_EQ(UtcDateOfEpochSeconds(0), year_month_day(year(1970), January, day(1)));
    EXPECT_EQ(UtcDateOfEpochSeconds(1704412800), year_month_day(year(2024), January, day(5)));  // 2024-01-05T00:00Z
    // One second before midnight UTC still belongs to the day before.
    EXPECT_EQ(UtcDateOfEpochSeconds(1704412799), year_month_day(year(2024), January, day(4)));
}

TEST(Clock, SystemClockGivesAValidDate)
{
    EXPECT_TRUE(SystemClock().Today().ok());
}

}  // namespace
}  // namespace reelwright
