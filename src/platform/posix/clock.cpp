/*
 * Turns the system time into a calendar date in the local time zone.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace reelwright {

std::chrono::year_month_day SystemClock::Today() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give January 2024.
    return std::chrono::year_month_day {std::chrono::year {local.tm_year + 1900},
                                        std::chrono::month {static_cast<unsigned>(local.tm_mon + 1)},
                                        std::chrono::day {static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace reelwright
