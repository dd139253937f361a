#pragma once

// The local date the labels are stamped with. Nothing in the core reads the
// wall clock directly; it asks a Clock, which tests and reproducible builds
// replace with a fixed one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelwright {

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::chrono::year_month_day Today() const = 0;
};

class SystemClock final : public Clock {
public:
    [[nodiscard]] std::chrono::year_month_day Today() const override;
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(std::chrono::year_month_day date) : m_date(date) {}
    [[nodiscard]] std::chrono::year_month_day Today() const override { return m_date; }

private:
    std::chrono::year_month_day m_date;
};

// "YYYY-MM-DD" with a real calendar date, or nothing.
[[nodiscard]] std::optional<std::chrono::year_month_day> ParseIsoDate(std::string_view text);
// The date as "YYYY-MM-DD".
[[nodiscard]] std::string IsoDateText(std::chrono::year_month_day date);

// The UTC calendar date of a count of seconds since 1970-01-01.
[[nodiscard]] std::chrono::year_month_day UtcDateOfEpochSeconds(std::int64_t seconds);

}  // namespace reelwright
