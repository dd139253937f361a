/*
 * Converts dates to and from ISO text and epoch seconds to UTC dates, keeping no state and reading
 * no clock.
 */
#include "platform/clock.hpp"

#include <charconv>
#include <cstdio>

namespace reelwright {

std::string IsoDateText(std::chrono::year_month_day date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<std::chrono::year_month_day> ParseIsoDate(std::string_view text)
{
    // The length is tested first, which keeps the indexes and the three reads below inside the
    // text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t width) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const auto result = std::from_chars(first, first + width, value);
        // from_chars stops at the first character that is no digit, so without the pointer check
        // "1x" would pass as 1.
        if (result.ec != std::errc {} || result.ptr != first + width) {
            return std::nullopt;
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    if (!year || !month || !day || *month < 1 || *day < 1) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date {std::chrono::year {*year},
                                            std::chrono::month {static_cast<unsigned>(*month)},
                                            std::chrono::day {static_cast<unsigned>(*day)}};
    // Catches days the month lacks: 2023-02-29 is refused, 2024-02-29 passes.
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

std::chrono::year_month_day UtcDateOfEpochSeconds(std::int64_t seconds)
{
    const std::chrono::sys_seconds moment {std::chrono::seconds {seconds}};
    // floor rounds down where a cast would round towards zero: -1 second is 31 December 1969, not
    // 1 January 1970.
    return std::chrono::year_month_day {std::chrono::floor<std::chrono::days>(moment)};
}

}  // namespace reelwright
