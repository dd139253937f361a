#pragma once

// What a tape is written with. The window and the command line each fill
// one of these; the engine takes it as it is, never reading a window.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/guest_profile.hpp"
#include "platform/paths.hpp"

namespace reelwright {

inline constexpr std::uint32_t kMinRecordLength = 1;
inline constexpr std::uint32_t kMaxRecordLength = 65534;
inline constexpr std::uint32_t kMinBlockSize = 18;
inline constexpr std::uint32_t kMaxBlockSize = 65536;
inline constexpr std::uint32_t kDefaultRecordLength = 512;
inline constexpr std::uint32_t kDefaultBlockSize = 512;

struct TapeOptions {
    // The volume serial and owner of VOL1, as typed: the serial is trimmed
    // and both are brought to label text (printable ASCII, upper case) when
    // the label is built.
    std::string VolumeId;
    std::string Owner;

    // Record length and block size of the files; the pair in force when a
    // file starts holds for that whole file.
    std::uint32_t RecordLength = kDefaultRecordLength;
    std::uint32_t BlockSize = kDefaultBlockSize;

    // The extensions a directory walk takes (".TXT"; ".*" takes every file),
    // compared without regard to ASCII case.
    std::vector<std::string> Extensions {".*"};

    // The date the labels carry; without one, the clock's date of the day.
    std::optional<std::chrono::year_month_day> LabelDate;

    // How paths are split into directories and names.
    PathStyle Style = kNativePathStyle;

    // The guest system the tape is laid out for, and whether host text
    // files become the guest's text (the described layout never converts).
    Guest GuestSystem = Guest::Described;
    TextMode Text = TextMode::Auto;
};

}  // namespace reelwright
