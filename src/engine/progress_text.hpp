#pragma once

// The progress of a run in words, as the window's progress line and the
// command line's status line show it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "engine/events.hpp"

namespace reelwright {

// "1.5 MiB": a size in bytes, KiB, MiB or GiB, one decimal from KiB on.
[[nodiscard]] std::string SizeText(std::uint64_t bytes);

// "0:42", "12:05", "1:02:03".
[[nodiscard]] std::string DurationText(std::chrono::seconds duration);

// The share of the run done, from 0 to 1, or nothing while the totals are
// not known.
[[nodiscard]] std::optional<double> DoneShare(const Progress& progress);

// "3 of 10 files, 1.2 GiB of 2.0 GiB, 45.1 MiB/s, 0:12 left": what is done
// of the totals (when known), the rate over `elapsed` and the time left at
// that rate.
[[nodiscard]] std::string ProgressText(const Progress& progress, std::chrono::steady_clock::duration elapsed);

}  // namespace reelwright
