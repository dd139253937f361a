#pragma once

// The SimH magnetic-tape image format, in one place for the writer and the
// reader.
//
// An image is a sequence of 32-bit little-endian words and record data. A
// record of n bytes is its length word, the n bytes, one zero pad byte when
// n is odd, and the length word again. A word of zero is a tape mark. The
// top byte of a length word is not part of the length: bit 31 marks a
// record read with an error, bits 30..24 must be clear. A few values are
// markers rather than lengths.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace reelwright::simh {

inline constexpr std::size_t kWordSize = 4;

inline constexpr std::uint32_t kTapeMark = 0x00000000;
// The end of the recorded medium: nothing follows that can be read.
inline constexpr std::uint32_t kEndOfMedium = 0xFFFFFFFF;
// An erase gap: a stretch of blank tape, one word at a time.
inline constexpr std::uint32_t kEraseGap = 0xFFFFFFFE;
// Half an erase gap, left where a record was partly overwritten by a gap:
// reading forward goes on two bytes further.
inline constexpr std::uint32_t kHalfGap = 0xFFFEFFFF;
inline constexpr std::size_t kHalfGapStep = 2;

inline constexpr std::uint32_t kErrorFlag = 0x80000000;
inline constexpr std::uint32_t kReservedBits = 0x7F000000;
inline constexpr std::uint32_t kLengthMask = 0x00FFFFFF;
inline constexpr std::uint32_t kMaxRecordLength = kLengthMask;

inline void EncodeWord(std::uint32_t value, std::uint8_t* word)
{
    word[0] = static_cast<std::uint8_t>(value & 0xFFu);
    word[1] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
    word[2] = static_cast<std::uint8_t>((value >> 16) & 0xFFu);
    word[3] = static_cast<std::uint8_t>((value >> 24) & 0xFFu);
}

[[nodiscard]] inline std::uint32_t DecodeWord(const std::uint8_t* word)
{
    return static_cast<std::uint32_t>(word[0]) | static_cast<std::uint32_t>(word[1]) << 8 |
           static_cast<std::uint32_t>(word[2]) << 16 | static_cast<std::uint32_t>(word[3]) << 24;
}

// Data bytes of a record as they stand in the image, pad byte included.
[[nodiscard]] constexpr std::uint64_t PaddedLength(std::uint32_t length)
{
    return static_cast<std::uint64_t>(length) + (length & 1u);
}

// The whole record in the image: both length words, data and pad byte.
[[nodiscard]] constexpr std::uint64_t FramedSize(std::uint32_t length)
{
    return kWordSize + PaddedLength(length) + kWordSize;
}

// The framings other simulators and tools give the same items.
//
// E11 (Ersatz-11): the SimH layout without the pad byte after an odd record.
//
// TPC: a record is a 16-bit little-endian length and its bytes, padded to an
// even length; no length after it. A length of 0 is a tape mark, 0xFFFF the
// end of the medium.
namespace tpc {
inline constexpr std::size_t kWordSize = 2;
inline constexpr std::uint32_t kTapeMark = 0x0000;
inline constexpr std::uint32_t kEndOfMedium = 0xFFFF;
}  // namespace tpc

// AWS: every block has a 6-byte header of three 16-bit little-endian words:
// the length of this block's data, the length of the block before it, and
// flags. A record begins in a block flagged kBeginRecord and ends in one
// flagged kEndRecord (usually the same); a block flagged kTapeMark is a
// tape mark and carries no data. Hercules' HET images are AWS blocks whose
// records may be compressed (examine/het_block.hpp).
namespace aws {
inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::uint16_t kBeginRecord = 0x0080;
inline constexpr std::uint16_t kTapeMark = 0x0040;
inline constexpr std::uint16_t kEndRecord = 0x0020;
inline constexpr std::uint16_t kKnownFlags = kBeginRecord | kTapeMark | kEndRecord;
}  // namespace aws

[[nodiscard]] inline std::uint32_t DecodeHalf(const std::uint8_t* half)
{
    return static_cast<std::uint32_t>(half[0]) | static_cast<std::uint32_t>(half[1]) << 8;
}

}  // namespace reelwright::simh

namespace reelwright {

// The framings an image may be in. SimH and E11 are read alike (a record
// is taken with or without its pad byte, as its trailing length word
// shows); E11 says an image had odd records without one.
enum class Framing { SimH, E11, Tpc, Aws, Het, P7b };

inline constexpr struct {
    Framing Value;
    std::string_view Name;
} kFramingNames[] = {{Framing::SimH, "simh"}, {Framing::E11, "e11"}, {Framing::Tpc, "tpc"},
                     {Framing::Aws, "aws"},   {Framing::Het, "het"}, {Framing::P7b, "p7b"}};

[[nodiscard]] constexpr const char* FramingName(Framing framing)
{
    for (const auto& named : kFramingNames) {
        if (named.Value == framing) {
            return named.Name.data();
        }
    }
    return "simh";
}

[[nodiscard]] constexpr std::optional<Framing> ParseFraming(std::string_view name)
{
    for (const auto& named : kFramingNames) {
        if (name == named.Name) {
            return named.Value;
        }
    }
    return std::nullopt;
}

}  // namespace reelwright
