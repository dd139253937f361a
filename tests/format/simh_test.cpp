/*
 * Checks the 32-bit little-endian words of SIMH tape images and the size a record takes once
 * framed.
 */
#include "format/simh.hpp"

#include <gtest/gtest.h>

namespace reelwright {
namespace {

TEST(SimhWords, LittleEndianBothWays)
{
    const std::uint32_t values[] = {0, 1, 80, 0x1234, 0xFFFFFF, simh::kEraseGap, simh::kHalfGap, 0x80000050};
    for (const std::uint32_t value : values) {
        std::uint8_t word[4];
        simh::EncodeWord(value, word);
        EXPECT_EQ(word[0], value & 0xFF);
        EXPECT_EQ(word[3], value >> 24);
        EXPECT_EQ(simh::DecodeWord(word), value);
    }
    const std::uint8_t halfGap[] = {0xFF, 0xFF, 0xFE, 0xFF};
    EXPECT_EQ(simh::DecodeWord(halfGap), simh::kHalfGap);
}

TEST(SimhWords, FramedSizes)
{
    // A length word stands before and after the data: 80 + 2*4 = 88. Odd lengths are padded to
    // even first, so 81 takes 82 + 8 = 90.
    EXPECT_EQ(simh::FramedSize(80), 88u);
    EXPECT_EQ(simh::FramedSize(81), 90u);  // one pad byte
    EXPECT_EQ(simh::FramedSize(1), 10u);
    EXPECT_EQ(simh::PaddedLength(65535), 65536u);
    EXPECT_EQ(simh::kMaxRecordLength & simh::kReservedBits, 0u);
    EXPECT_EQ(simh::kErrorFlag & simh::kLengthMask, 0u);
}

}  // namespace
}  // namespace reelwright
