/*
 * Builds 80-column label strings and joins them with data blocks into the bytes of one labelled
 * file. The trailer labels come from the same functions as the header labels, so a changed header
 * column changes both. LabelledFile frames each label and block as a record and sets the tape
 * marks; a volume label is left to the caller.
 */
#pragma once

// The labels and labelled files a tape must hold, written out by hand from
// the label layouts (dates are those of 5 January 2024).

#include <algorithm>
#include <string>
#include <vector>

#include "support/tape_bytes.hpp"

namespace reelwright::test {

inline std::string Vol1(const std::string& volume, const std::string& owner)
{
    return LabelAt({{1, "VOL1"}, {5, volume}, {38, owner}, {80, "1"}});
}

// Pads with zeros on the left and, for a longer number, keeps the low digits: Digits(7, 4) gives
// 0007, Digits(1234567, 6) gives 234567.
inline std::string Digits(std::uint64_t value, int width)
{
    std::string text = std::to_string(value);
    return std::string(static_cast<std::size_t>(width) - std::min<std::size_t>(text.size(), width), '0') +
           text.substr(text.size() > static_cast<std::size_t>(width) ? text.size() - width : 0);
}

inline std::string Hdr1(const std::string& identifier, int fileNumber, const std::string& volume = "")
{
    return LabelAt({{1, "HDR1"},
                    {5, identifier},
                    {22, volume},
                    {28, "0001"},
                    {32, Digits(fileNumber, 4)},
                    {36, "0001"},
                    {40, "00"},
                    {42, "024005"},
                    {48, "024035"},
                    {55, "000000"}});
}

inline std::string Eof1(const std::string& identifier, int fileNumber, std::uint64_t blocks,
                        const std::string& volume = "")
{
    std::string label = Hdr1(identifier, fileNumber, volume);
    label.replace(0, 4, "EOF1");
    // Column 55 is offset 54; six digits replace six zeros, so the label stays 80 columns.
    label.replace(54, 6, Digits(blocks, 6));
    return label;
}

inline std::string Hdr2(std::uint32_t blkSize, std::uint32_t lrecl, const char* name = "HDR2")
{
    // The joined text fills columns 1 to 15, so M at column 28 does not touch it.
    return LabelAt({{1, std::string(name) + "F" + Digits(blkSize, 5) + Digits(lrecl, 5)}, {28, "M"}});
}

// One labelled file as it must stand on the tape.
inline Bytes LabelledFile(const std::string& identifier, int fileNumber, std::uint32_t blkSize, std::uint32_t lrecl,
                          const std::vector<Bytes>& blocks, const std::string& volume = "")
{
    Bytes out = Record(Hdr1(identifier, fileNumber, volume)) + Record(Hdr2(blkSize, lrecl)) + Mark();
    for (const Bytes& block : blocks) {
        out += Record(block);
    }
    out += Mark() + Record(Eof1(identifier, fileNumber, blocks.size(), volume)) + Record(Hdr2(blkSize, lrecl, "EOF2")) +
           Mark();
    return out;
}

}  // namespace reelwright::test
