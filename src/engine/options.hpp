#pragma once

// What a tape is written with. The window and the command line each fill
// one of these; the engine takes it as it is, never reading a window.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/dos11.hpp"
#include "format/guest_profile.hpp"
#include "format/simh.hpp"
#include "platform/paths.hpp"

namespace reelwright {

inline constexpr std::uint32_t kMinRecordLength = 1;
inline constexpr std::uint32_t kMaxRecordLength = 65534;
inline constexpr std::uint32_t kMinBlockSize = 18;
inline constexpr std::uint32_t kMaxBlockSize = 65536;
inline constexpr std::uint32_t kDefaultRecordLength = 512;
inline constexpr std::uint32_t kDefaultBlockSize = 512;

// A length the window's thread may change while a run reads it on its own
// (a file takes the lengths in force when it starts). Copied and assigned
// as a plain number.
class SharedLength {
public:
    SharedLength(std::uint32_t value = 0) : m_value(value) {}  // NOLINT(google-explicit-constructor): a number
    SharedLength(const SharedLength& other) : m_value(other.Get()) {}
    SharedLength& operator=(const SharedLength& other)
    {
        m_value.store(other.Get(), std::memory_order_relaxed);
        return *this;
    }
    SharedLength& operator=(std::uint32_t value)
    {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    ~SharedLength() = default;
    [[nodiscard]] std::uint32_t Get() const { return m_value.load(std::memory_order_relaxed); }
    operator std::uint32_t() const { return Get(); }  // NOLINT(google-explicit-constructor): read as the number

private:
    std::atomic<std::uint32_t> m_value;
};

struct TapeOptions {
    // The volume serial and owner of VOL1, as typed: the serial is trimmed
    // and both are brought to label text (printable ASCII, upper case) when
    // the label is built.
    std::string VolumeId;
    std::string Owner;

    // The framing the image is written in: SimH (an odd record padded) or
    // E11 (no pad byte); the same records either way.
    Framing WriteFraming = Framing::SimH;

    // Record length and block size of the files; the pair in force when a
    // file starts holds for that whole file.
    SharedLength RecordLength = kDefaultRecordLength;
    SharedLength BlockSize = kDefaultBlockSize;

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

    // The owner a DOS-11 header gives each file ([1,1] unless chosen).
    Uic OwnerUic;
};

}  // namespace reelwright
