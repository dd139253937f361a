/*
 * Gives today's date in the machine's local time zone, dropping the time of day that GetLocalTime
 * also fills in.
 */
#include "platform/clock.hpp"

#include "platform/windows/native.hpp"

namespace reelwright {

std::chrono::year_month_day SystemClock::Today() const
{
    SYSTEMTIME local {};
    ::GetLocalTime(&local);
    return std::chrono::year_month_day {std::chrono::year {local.wYear}, std::chrono::month {local.wMonth},
                                        std::chrono::day {local.wDay}};
}

}  // namespace reelwright
