/*
 * Turns a run's counters into short display text. ProgressText builds the line from SizeText and
 * DurationText, leaving out each part whose figures are not there yet; DoneShare gives the same
 * counters as a fraction. Nothing is kept between calls, so the rate is an average over the whole
 * elapsed time.
 */
#include "engine/progress_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace reelwright {

std::string SizeText(std::uint64_t bytes)
{
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so 2048 TiB stays "2048.0 TiB" rather than running past the table.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string DurationText(std::chrono::seconds duration)
{
    // A negative duration counts as zero and gives "0:00".
    const auto total = std::max<std::int64_t>(0, duration.count());
    const auto hours = total / 3600;
    // Whole minutes less the full hours: 3723 s is 62 minutes, so 2 beside 1 hour, and the text is
    // "1:02:03".
    const auto minutes = total / 60 % 60;
    const auto seconds = total % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(seconds));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                      static_cast<long long>(seconds));
    }
    return text;
}

std::optional<double> DoneShare(const Progress& progress)
{
    if (progress.RunFilesTotal == 0) {
        return std::nullopt;
    }
    // With only empty files there are no bytes to divide by, so the files are counted instead.
    if (progress.RunBytesTotal == 0) {
        return std::min(1.0, static_cast<double>(progress.RunFilesDone) / static_cast<double>(progress.RunFilesTotal));
    }
    // Held at 1 when more bytes were done than the total foresaw.
    return std::min(1.0, static_cast<double>(progress.RunBytesDone) / static_cast<double>(progress.RunBytesTotal));
}

std::string ProgressText(const Progress& progress, std::chrono::steady_clock::duration elapsed)
{
    std::string text;
    if (progress.RunFilesTotal != 0) {
        text = std::to_string(progress.RunFilesDone) + " of " + std::to_string(progress.RunFilesTotal) + " files, " +
               SizeText(progress.RunBytesDone) + " of " + SizeText(progress.RunBytesTotal);
    } else {
        text = std::to_string(progress.RunFilesDone) + " files, " + SizeText(progress.RunBytesDone);
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds > 0.0) {
        const double rate = static_cast<double>(progress.RunBytesDone) / seconds;
        text += ", " + SizeText(static_cast<std::uint64_t>(rate)) + "/s";
        // Nothing is estimated once the bytes done reach the total, or while a zero rate would be
        // the divisor.
        if (progress.RunBytesTotal > progress.RunBytesDone && rate > 0.0) {
            // 100 MiB left at 8 MiB/s is 12.5 s, rounded to "0:13 left".
            const double left = static_cast<double>(progress.RunBytesTotal - progress.RunBytesDone) / rate;
            text += ", " + DurationText(std::chrono::seconds(std::llround(left))) + " left";
        }
    }
    return text;
}

}  // namespace reelwright
