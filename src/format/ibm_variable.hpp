#pragma once

// IBM's variable-length record format (V, VB, VS, VBS): a block is led by
// a block descriptor word (the block's length, big-endian, then two zero
// bytes), then records, each led by a record descriptor word (its length
// with the word, then a segment code byte and a zero byte). A spanned
// record runs over several such records as segments: code 1 its first, 3
// each middle one, 2 its last; 0 is a record whole in one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace reelwright::ibm {

inline constexpr std::size_t kDescriptorSize = 4;

enum class Segment : std::uint8_t { Whole = 0, First = 1, Last = 2, Middle = 3 };

[[nodiscard]] inline std::size_t DescriptorLength(std::span<const std::uint8_t> data, std::size_t at)
{
    return static_cast<std::size_t>(data[at]) << 8 | static_cast<std::size_t>(data[at + 1]);
}

// Walks the records of a format V block, handing each (its segment code
// and its data, past the descriptor word) to `each`; what is wrong with the
// block's descriptor words, or nothing. `at` is where the walk stopped: the
// byte of the block whose descriptor word does not fit, or its end.
template <typename Each>
[[nodiscard]] std::string WalkVariableBlock(std::span<const std::uint8_t> data, Each&& each, std::size_t& at)
{
    at = 0;
    if (data.size() < kDescriptorSize || DescriptorLength(data, 0) != data.size()) {
        return "format V block of " + std::to_string(data.size()) + " bytes: its descriptor word says " +
               (data.size() < kDescriptorSize ? std::string("nothing") : std::to_string(DescriptorLength(data, 0)));
    }
    for (at = kDescriptorSize; at < data.size();) {
        const std::size_t length = at + kDescriptorSize <= data.size() ? DescriptorLength(data, at) : 0;
        if (length < kDescriptorSize || at + length > data.size()) {
            return "format V record at byte " + std::to_string(at) +
                   " of its block: its descriptor word does not fit the block";
        }
        each(static_cast<Segment>(data[at + 2] & 0x03), data.subspan(at + kDescriptorSize, length - kDescriptorSize));
        at += length;
    }
    return {};
}

// The order of a spanned record's segments: each segment taken in turn
// says what is wrong with it where it stands, or nothing.
class SegmentOrder {
public:
    [[nodiscard]] std::string Take(Segment segment)
    {
        const bool open = m_open;
        m_open = segment == Segment::First || segment == Segment::Middle;
        if (open == (segment == Segment::Middle || segment == Segment::Last)) {
            return {};
        }
        return open ? std::string("a spanned record's segment ended by another record before its last segment")
                    : std::string(segment == Segment::Middle ? "a spanned record's middle segment"
                                                             : "a spanned record's last segment") +
                          " with no first segment before it";
    }
    // Whether a spanned record is begun and not yet ended.
    [[nodiscard]] bool Open() const { return m_open; }
    void Reset() { m_open = false; }

private:
    bool m_open = false;
};

// The longest a record's data may run, joined from its segments: the
// record length less its descriptor word; with no length stated (0, or
// 99999 for LRECL=X), no limit.
[[nodiscard]] inline std::size_t JoinedLimit(std::uint32_t recordLength)
{
    constexpr std::uint32_t kAnyLength = 99999;
    return recordLength > kDescriptorSize && recordLength != kAnyLength ? recordLength - kDescriptorSize : SIZE_MAX;
}

// Said of a file whose last spanned record never ends.
inline constexpr const char* kSpannedNeverEnded = "a spanned record is never ended: its last segment never comes";

}  // namespace reelwright::ibm
